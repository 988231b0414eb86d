export interface LineItem {
  price: number;
}
