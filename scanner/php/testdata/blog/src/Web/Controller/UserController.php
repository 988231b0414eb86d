<?php

namespace App\Web\Controller;

use App\Models\User;
use \App\Models\User as Author;
use App\Web\Controller\BaseController;
use Psr\Log\LoggerInterface;

final class UserController extends BaseController
{
    public function __construct(private LoggerInterface $logger)
    {
    }

    public function show(int $id): User
    {
        $this->logger->info('show user');
        return new User($id);
    }
}
