<?php

namespace App\Domain;

use App\Web\OrderController;

final class Order
{
    public function link(): string
    {
        return OrderController::class;
    }
}
