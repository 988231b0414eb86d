use app_lib::App;

pub struct Hook(pub fn(&App));
