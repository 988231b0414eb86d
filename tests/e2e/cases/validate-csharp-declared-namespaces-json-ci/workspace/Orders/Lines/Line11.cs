namespace Orders.Lines;

public class Line11
{
}
