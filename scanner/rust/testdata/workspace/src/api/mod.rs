pub mod types;

use self::types::Request;
use crate::net::send;
use crate::net::wire::Frame;

pub fn handle(_frame: Frame) {}

pub fn handle_request(request: Request) -> usize {
    send(&request)
}

pub fn size(_request: &Request) -> usize {
    1
}
