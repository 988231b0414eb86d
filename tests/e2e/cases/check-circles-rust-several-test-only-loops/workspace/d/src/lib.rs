pub fn other() {}

#[cfg(test)]
mod tests {
    use c::go;
}
