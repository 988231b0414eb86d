import { createServer } from '@t/server/adapters/standalone';

createServer();
