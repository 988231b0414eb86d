namespace Co.Core { public class Base {} class Service { Impl.Worker w; } }
