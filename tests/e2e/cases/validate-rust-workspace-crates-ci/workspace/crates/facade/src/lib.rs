pub use engine::Engine;
