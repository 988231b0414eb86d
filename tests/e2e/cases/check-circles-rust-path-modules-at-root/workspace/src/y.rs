use crate::x::X;
pub struct Y;
