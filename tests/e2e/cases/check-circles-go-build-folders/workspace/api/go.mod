module example.com/app/api

go 1.22

require example.com/app v1.0.0

replace example.com/app => ../
