import { total, Invoice } from 'core';

export function renderCart(_react: unknown): string {
  return `${total([])} ${Invoice.name}`;
}
