import { Money, add } from './money';

export interface Line {
  sku: string;
  price: Money;
}

export function total(lines: Line[]): Money {
  return lines.reduce((sum, l) => add(sum, l.price), { cents: 0, currency: 'EUR' });
}
