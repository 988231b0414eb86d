import { Invoice } from 'core';

export function save(invoice: Invoice): void {
  void invoice;
}
