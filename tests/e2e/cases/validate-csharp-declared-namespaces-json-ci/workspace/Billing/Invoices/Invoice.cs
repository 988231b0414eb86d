using Shop.Pricing;

namespace Billing.Invoices;

public class Invoice
{
    public const decimal Fee = Price.Minimum;
}
