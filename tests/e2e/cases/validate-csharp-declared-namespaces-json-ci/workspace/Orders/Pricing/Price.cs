namespace Shop.Pricing;

public class Price
{
    public const decimal Minimum = 1m;
}
