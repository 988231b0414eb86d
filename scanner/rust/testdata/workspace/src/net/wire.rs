mod wire;

#[derive(Default)]
pub struct Frame;

impl Frame {
    pub fn new() -> Self {
        Frame
    }
}
