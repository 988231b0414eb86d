namespace Shop.Core.Models
{
    public record Order(int Id);
}
