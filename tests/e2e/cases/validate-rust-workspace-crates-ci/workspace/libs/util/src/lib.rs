pub struct Clock;

#[cfg(test)]
mod tests {
    use engine::Engine;

    #[test]
    fn starts() {
        Engine::start();
    }
}
