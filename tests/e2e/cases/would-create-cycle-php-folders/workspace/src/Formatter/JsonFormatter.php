<?php
namespace Monolog\Formatter;

class JsonFormatter {}
