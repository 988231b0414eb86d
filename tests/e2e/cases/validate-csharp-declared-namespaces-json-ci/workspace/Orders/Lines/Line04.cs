namespace Orders.Lines;

public class Line04
{
}
