fn main() {
    d::generate();
}
