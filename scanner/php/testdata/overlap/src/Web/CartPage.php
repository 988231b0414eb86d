<?php

namespace App\Web;

use App\Legacy\OldCart;

class CartPage
{
    public function __construct(private OldCart $cart)
    {
    }
}
