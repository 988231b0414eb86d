pub use c::Shared;
