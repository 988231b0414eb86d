export function createServer() {
  return {};
}
