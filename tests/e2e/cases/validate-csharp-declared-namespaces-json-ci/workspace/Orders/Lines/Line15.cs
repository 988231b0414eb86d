namespace Orders.Lines;

public class Line15
{
}
