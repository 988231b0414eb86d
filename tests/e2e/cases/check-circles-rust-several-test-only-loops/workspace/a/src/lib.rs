use b::thing;

pub fn run() {
    thing();
}
