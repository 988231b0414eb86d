pub mod cart;
pub mod money;
