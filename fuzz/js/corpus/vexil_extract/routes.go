package api

import (
	"net/http"
	h "example.com/shop/handlers"
)

// ListOrders lists the orders.
func Routes(r chi.Router, mux *http.ServeMux) {
	mux.HandleFunc("GET example.com/health", Health)
	r.Route("/api", func(r chi.Router) {
		r.With(Auth).Get("/orders/{id}", h.ListOrders)
	})
	v1 := e.Group("/v1", RequireKey)
	v1.POST("/items", h.CreateItem)
	r.HandleFunc("/x", X).Methods("GET", "POST")
}
