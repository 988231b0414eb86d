namespace Orders.Lines;

public class Line08
{
}
