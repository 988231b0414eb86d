namespace Orders.Lines;

public class Line09
{
}
