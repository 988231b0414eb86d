mod hooks;

pub use hooks::Hook;

pub struct Engine;
