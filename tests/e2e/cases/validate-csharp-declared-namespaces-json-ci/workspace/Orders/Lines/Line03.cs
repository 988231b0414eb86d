namespace Orders.Lines;

public class Line03
{
}
