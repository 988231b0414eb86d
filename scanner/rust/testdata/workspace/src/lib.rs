//! The app crate.
pub mod api;
pub mod net;

pub use api::types::Request;
pub use net::wire::Frame;

use member::assist;

/// Starts the app.
pub fn start() {
    let frame = crate::net::wire::Frame::new();
    crate::api::handle(frame);
    assist();
}
