use crate::{VerbatimParsedUrl};

pub struct Hashes;

pub fn hashes(_url: &VerbatimParsedUrl) -> Hashes {
    Hashes
}
