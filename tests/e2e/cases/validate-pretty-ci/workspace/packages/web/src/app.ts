import { total } from 'core/src/cart';

export const app = () => total();
