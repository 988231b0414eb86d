use app::net::send;

pub fn assist() {}
