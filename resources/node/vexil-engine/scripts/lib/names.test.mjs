// @ts-check
// Fallback names of files and routes in both map languages.
import assert from "node:assert/strict";
import { test } from "node:test";

import { fallbackFileName, fallbackRouteName, humanize, routeKey } from "./names.mjs";

test("humanize splits, lowers and keeps acronyms", () => {
  for (const [id, want] of [["getUserById", "Get user by ID"], ["HTTPServer", "HTTP server"], ["parseJSON.ts", "Parse JSON"], ["order_api-client", "Order API client"], ["oauth.callback", "OAUTH callback"]]) {
    assert.equal(humanize(id), want, id);
  }
});

test("file names", () => {
  /** @type {[string, string, string][]} */
  const cases = [
    ["app/products/index.tsx", "Products", "Products"],
    ["app/products/page.tsx", "Products page", "Página Products"],
    ["src/app/(shop)/cart/layout.tsx", "Cart layout", "Layout Cart"],
    ["web/app/(shop)/page.tsx", "Shop page", "Página Shop"],
    ["web/app/products/[id]/page.tsx", "ID detail page", "Página ID detalhe"],
    ["api/orders/__init__.py", "Orders package", "Pacote Orders"],
    ["api/orders/route.ts", "Orders route", "Rota Orders"],
    ["web/src/checkoutForm.tsx", "Checkout form", "Checkout form"],
    ["web/src/cart.test.tsx", "Cart tests", "Cart (testes)"],
    ["svc/test_billing.py", "Billing tests", "Billing (testes)"],
    ["svc/orders/utils.py", "Orders utils", "Orders utils"],
    ["index.ts", "Index", "Index"],
  ];
  for (const [p, en, pt] of cases) {
    assert.equal(fallbackFileName(p, "en"), en, p);
    assert.equal(fallbackFileName(p, "pt-BR"), pt, p);
  }
});

test("route names", () => {
  assert.equal(fallbackRouteName({ m: "GET", p: "/api/orders/:id", h: "getOrderById" }, "en"), "Get order by ID");
  assert.equal(fallbackRouteName({ m: "GET", p: "/api/orders/:id", h: "GET" }, "pt-BR"), "Buscar api orders");
  assert.equal(fallbackRouteName({ m: "POST", p: "/orders", h: null }, "en"), "Create orders");
  assert.equal(fallbackRouteName({ m: "DELETE", p: "/", h: null }, "pt-BR"), "Apagar raiz");
  assert.equal(fallbackRouteName({ m: "CALL", p: "/sendInvite" }, "en"), "CALL send invite");
  assert.equal(routeKey({ m: "post", p: "/x" }), "POST /x");
});
