namespace Orders.Lines;

public class Line07
{
}
