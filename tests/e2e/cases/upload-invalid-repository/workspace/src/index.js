import { util } from './util';
