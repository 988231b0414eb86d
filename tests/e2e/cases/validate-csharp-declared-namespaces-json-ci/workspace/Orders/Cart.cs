using Billing.Invoices;

namespace Orders;

public class Cart
{
    public decimal Total(decimal amount) => amount + Invoice.Fee;
}
