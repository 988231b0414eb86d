// Top-level statements have no namespace.
using Shop.Api.Orders;

var service = new OrderService(null!);
System.Console.WriteLine(service);
