#[path = "y.rs"]
mod y;
