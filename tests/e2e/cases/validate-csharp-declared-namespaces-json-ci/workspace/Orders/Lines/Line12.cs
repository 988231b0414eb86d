namespace Orders.Lines;

public class Line12
{
}
