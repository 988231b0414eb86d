use util::Clock;

pub struct Engine;

impl Engine {
    pub fn start() -> Clock {
        Clock
    }
}
