namespace Co.Core.Impl { public class Worker : Base {} }
