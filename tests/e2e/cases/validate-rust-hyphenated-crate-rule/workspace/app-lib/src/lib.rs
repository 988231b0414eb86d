use core_lib::Engine;

pub struct App {
    pub engine: Engine,
}
