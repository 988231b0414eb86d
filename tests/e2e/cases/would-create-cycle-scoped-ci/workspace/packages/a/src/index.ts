import { b } from '@org/b';

export const a = b + 1;
