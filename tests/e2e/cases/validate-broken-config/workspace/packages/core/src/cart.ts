import { add } from './money';
import { round } from 'legacy/src/round';

export const total = () => round(add(1, 2));
