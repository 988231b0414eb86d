use facade::Engine;

fn main() {
    Engine::start();
}
