import { LineItem } from './model/entities/line/item';

export function total(items: LineItem[]): number {
  return items.reduce((sum, item) => sum + item.price, 0);
}
