package d; public class D {}
