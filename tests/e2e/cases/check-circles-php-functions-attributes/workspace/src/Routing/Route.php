<?php
namespace Shop\Routing;

#[\Attribute(\Attribute::TARGET_CLASS)]
final class Route
{
    public function __construct(public string $path) {}

    public function handler(): string
    {
        return \Shop\Http\Controller::class;
    }
}
