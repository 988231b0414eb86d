<?php
class Tool {}
