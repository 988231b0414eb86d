<?php

namespace App\Web;

use App\Domain\Order;

final class OrderController
{
    public function show(): Order
    {
        return new Order();
    }
}
