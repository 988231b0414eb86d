namespace Orders.Lines;

public class Line18
{
}
