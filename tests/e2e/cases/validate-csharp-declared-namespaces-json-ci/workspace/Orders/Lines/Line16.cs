namespace Orders.Lines;

public class Line16
{
}
