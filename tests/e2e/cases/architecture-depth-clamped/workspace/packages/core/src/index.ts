export { total } from './orders/total';
export { Invoice } from './billing/invoice';
