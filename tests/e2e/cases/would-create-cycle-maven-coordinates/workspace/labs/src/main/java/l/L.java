package l; public class L {}
