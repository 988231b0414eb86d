namespace Generated { class Attributes {} }
