mod cli;

use app::api;
use app::Request;

fn main() {
    let request = Request::default();
    api::handle_request(request);
    app::start();
}
