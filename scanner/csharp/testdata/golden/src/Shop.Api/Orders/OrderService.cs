using System.Text;
using Microsoft.Extensions.Logging;
using Shop.Core.Models;
using M = Shop.Core.Models;

namespace Shop.Api.Orders;

/// <summary>Places orders.</summary>
public class OrderService
{
    private readonly ILogger<OrderService> _logger;

    public OrderService(ILogger<OrderService> logger) => _logger = logger;

    public string Describe(Order order)
    {
        /* The builder keeps
           allocations low. */
        var text = new StringBuilder();
        text.Append(order.Id);
        return text.ToString();
    }
}
