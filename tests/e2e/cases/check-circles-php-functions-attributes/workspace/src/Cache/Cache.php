<?php
namespace Shop\Cache;

use function Shop\Core\warn;

final class Cache
{
    public static function get(string $key): mixed
    {
        warn("cache read: $key");
        return null;
    }
}
