use crate::{DirectUrl};

pub struct VerbatimParsedUrl {
    pub direct: DirectUrl,
}
