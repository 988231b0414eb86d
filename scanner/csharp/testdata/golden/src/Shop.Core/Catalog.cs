using Shop.Core.Models;

namespace Shop.Core
{
    public class Catalog
    {
        public Order? Find(int id) => null;
    }
}
