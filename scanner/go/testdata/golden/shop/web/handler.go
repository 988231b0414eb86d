package web

import (
	"fmt"
	"net/http"

	"example.com/api"
	"example.com/api/types/wire"
	"github.com/google/uuid"
)

func Handle(w http.ResponseWriter, r *http.Request) {
	fmt.Fprintln(w, api.Name, wire.Encode(uuid.New()))
}
