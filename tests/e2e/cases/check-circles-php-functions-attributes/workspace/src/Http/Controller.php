<?php
namespace Shop\Http;

#[\Shop\Routing\Route('/home')]
final class Controller
{
}
