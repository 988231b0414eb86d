use super::handle;
use crate::api;

#[derive(Default)]
pub struct Request {
    pub body: String,
}
