pub mod wire;

use crate::api::types::Request;

pub fn send(request: &Request) -> usize {
    super::api::size(request)
}
