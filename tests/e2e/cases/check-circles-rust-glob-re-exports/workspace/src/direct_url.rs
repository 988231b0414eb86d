use crate::{Hashes};

pub struct DirectUrl {
    pub hashes: Option<Hashes>,
}
