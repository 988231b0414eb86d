pub mod helpers;

pub use helpers::assist;
