using Orders;

namespace Billing.Invoices;

public class Invoice
{
    public const decimal Fee = 0.5m;

    public static Invoice For(Cart cart) => new Invoice();
}
