#[path = "other_name.rs"]
mod x;
mod a;
