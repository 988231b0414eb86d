import { total } from './cart';

export const add = (a: number, b: number) => a + b;
export const check = () => total();
