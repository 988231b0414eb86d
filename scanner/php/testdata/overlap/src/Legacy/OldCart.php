<?php

namespace App\Legacy;

class OldCart
{
}
