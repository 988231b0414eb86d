use crate::f;

pub fn g() {
    f();
}
