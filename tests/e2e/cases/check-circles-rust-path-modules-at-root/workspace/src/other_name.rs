use crate::a::y::Y;
pub struct X;
