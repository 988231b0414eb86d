<?php
namespace Monolog\Handler;

interface HandlerInterface {}
