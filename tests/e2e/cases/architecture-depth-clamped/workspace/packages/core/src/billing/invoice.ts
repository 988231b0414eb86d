import { total } from '../orders/total';

export class Invoice {
  amount = total([]);
}
