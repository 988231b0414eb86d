<?php
namespace Shop\Core;

function warn(string $message): void
{
    Config::read('debug');
}
