package svc

import "example.com/app/client"
