export { createServer } from './adapters/standalone';
