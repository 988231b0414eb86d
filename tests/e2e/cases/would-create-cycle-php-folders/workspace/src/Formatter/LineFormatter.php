<?php
namespace Monolog\Formatter;

class LineFormatter {}
