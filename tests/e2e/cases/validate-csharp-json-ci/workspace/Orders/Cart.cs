using System.Linq;
using Billing.Invoices;

namespace Orders;

public class Cart
{
    public decimal Total(decimal[] items) => items.Sum() + Invoice.Fee;
}
