<?php
namespace Shop\Core;

use Shop\Cache\Cache;

final class Config
{
    public static function read(string $key): mixed
    {
        return Cache::get($key);
    }
}
