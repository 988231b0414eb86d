import { renderCart } from './pages/cart';
import React from 'react';

export const app = () => renderCart(React);
