use d::other;

pub fn go() { other(); }
