use crate::cart::total;

pub fn add(a: u32, b: u32) -> u32 {
    a + b
}

pub fn check() -> u32 {
    total()
}
