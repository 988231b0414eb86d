<?php
namespace Monolog\Handler;

use Monolog\Formatter\LineFormatter;

class StreamHandler implements HandlerInterface { public LineFormatter $f; }
