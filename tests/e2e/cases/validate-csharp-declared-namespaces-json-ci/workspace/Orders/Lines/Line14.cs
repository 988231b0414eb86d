namespace Orders.Lines;

public class Line14
{
}
