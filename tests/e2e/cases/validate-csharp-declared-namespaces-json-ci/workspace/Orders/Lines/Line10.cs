namespace Orders.Lines;

public class Line10
{
}
