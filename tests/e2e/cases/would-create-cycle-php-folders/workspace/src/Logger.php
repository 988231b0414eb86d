<?php
namespace Monolog;

use Monolog\Handler\HandlerInterface;

class Logger { public HandlerInterface $h; }
