package client

import "example.com/app/api/svc"
