use crate::money::add;
use legacy::round;

pub fn total() -> u32 {
    round(add(1, 2))
}
