namespace Orders.Lines;

public class Line01
{
}
