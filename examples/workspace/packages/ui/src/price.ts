import type { Money } from 'core/src/money';

export function formatPrice(m: Money): string {
  return `${(m.cents / 100).toFixed(2)} ${m.currency}`;
}
