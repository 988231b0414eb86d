mod direct_url;
mod parsed_url;
mod simple_json;

pub use direct_url::*;
pub use parsed_url::*;
pub use simple_json::*;
