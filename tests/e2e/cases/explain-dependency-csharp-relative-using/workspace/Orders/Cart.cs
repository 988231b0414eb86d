namespace Shop.Orders;

using Billing;

public class Cart
{
    public decimal Total() => Invoice.Fee;
}
