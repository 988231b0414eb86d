import { total } from 'core/src/cart';
import { formatPrice } from 'ui/src/price';

export function summary(): string {
  return formatPrice(total([]));
}
