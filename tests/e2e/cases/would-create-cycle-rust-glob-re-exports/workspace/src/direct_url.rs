pub struct DirectUrl;
