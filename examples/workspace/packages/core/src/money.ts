import { formatPrice } from 'ui/src/price';

export interface Money {
  cents: number;
  currency: string;
}

export function add(a: Money, b: Money): Money {
  return { cents: a.cents + b.cents, currency: a.currency };
}

// The domain reaching up into the ui layer: no rule allows it, and it closes
// a loop between the two packages.
export function describe(m: Money): string {
  return `Total: ${formatPrice(m)}`;
}
