namespace Orders.Lines;

public class Line06
{
}
