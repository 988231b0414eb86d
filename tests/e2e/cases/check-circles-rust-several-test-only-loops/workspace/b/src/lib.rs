pub fn thing() {}

#[cfg(test)]
mod tests {
    use a::run;
}
