namespace Orders.Lines;

public class Line05
{
}
