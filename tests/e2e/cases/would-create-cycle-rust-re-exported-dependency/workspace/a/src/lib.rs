// The item b re-exports is owned by c.
use b::Shared;

pub fn run(_: Shared) {}
