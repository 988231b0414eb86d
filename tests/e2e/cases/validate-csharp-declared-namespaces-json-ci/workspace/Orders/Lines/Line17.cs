namespace Orders.Lines;

public class Line17
{
}
