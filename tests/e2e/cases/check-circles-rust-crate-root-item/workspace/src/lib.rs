mod a;

pub fn f() {
    crate::a::g();
}
