module example.com/app

go 1.22

require example.com/app/api v1.0.0
