namespace Orders.Lines;

public class Line19
{
}
