pub fn round(x: u32) -> u32 {
    x
}
