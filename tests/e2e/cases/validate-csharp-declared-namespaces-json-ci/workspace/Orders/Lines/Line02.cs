namespace Orders.Lines;

public class Line02
{
}
