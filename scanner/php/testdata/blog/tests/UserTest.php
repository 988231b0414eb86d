<?php

namespace Tests;

use App\Models\User;
use PHPUnit\Framework\TestCase;

final class UserTest extends TestCase
{
    public function testId(): void
    {
        self::assertSame(7, (new User(7))->id);
    }
}
