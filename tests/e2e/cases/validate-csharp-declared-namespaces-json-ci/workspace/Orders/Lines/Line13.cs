namespace Orders.Lines;

public class Line13
{
}
