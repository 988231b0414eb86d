namespace Shop.Billing
{
    public class Invoice
    {
        public const decimal Fee = 0.5m;
    }
}
