// @ts-check
// The design review of a blueprint.
import assert from "node:assert/strict";
import { test } from "node:test";

import { buildPlanHealth, planToScan } from "./blueprint.mjs";

const graph = {
  nodes: [{ id: "api", kind: "service" }],
  files: [{ p: "web/cart.tsx" }, { p: "api/orders.ts" }, { p: "api/loose.ts" }],
  routes: [
    { f: "api/orders.ts", m: "POST", p: "/orders", access: "public" },
    { f: "api/orders.ts", m: "POST", p: "/refunds", access: "public", publicBecause: "guests can ask" },
    { f: "api/orders.ts", m: "GET", p: "/orders" },
    { f: "api/orders.ts", m: "POST", p: "/hooks/stripe", access: "webhook" },
  ],
  links: [{ a: "f:web/cart.tsx", b: "f:api/orders.ts", k: "http", calls: [[0, 3]] }],
};
const scan = { blueprint: { questions: ["Who may refund an order?", { question: "Do guests need accounts?", about: ["api", "POST /orders"] }] } };

test("open writes, missing access, questions, endpoints nothing calls and loose files", () => {
  const h = buildPlanHealth({ graph, scan, lang: "en" });
  assert.equal(h.review, true);
  assert.deepEqual(h.issues.map((i) => [i.id, i.severity, i.title, i.items]), [
    ["plan-open-writes", "medium", "Anyone could change data through one planned endpoint", ["r:0"]],
    ["plan-no-access", "medium", "The plan doesn’t say who may use one endpoint", ["r:2"]],
    ["plan-question:1", "medium", "Who may refund an order?", []],
    ["plan-question:2", "medium", "Do guests need accounts?", ["n:api", "r:0"]],
    ["plan-unused-endpoints", "low", "Nothing in the plan uses one endpoint", ["r:2"]],
    ["plan-loose-files", "low", "One planned file isn’t connected to anything", ["f:api/loose.ts"]],
  ]);
  assert.equal(h.issues[2].change, 'Open question: "Who may refund an order?" My answer: ');
  assert.deepEqual(h.summary, { high: 0, medium: 4, low: 2 });
});

test("the summary counts every issue found, the list keeps the first 40", () => {
  const many = { questions: Array.from({ length: 45 }, (_, i) => "Question " + i + "?") };
  const h = buildPlanHealth({ graph: { routes: [], files: [] }, scan: { blueprint: many }, lang: "pt-BR" });
  assert.equal(h.issues.length, 40);
  assert.equal(h.summary.medium, 45);
  assert.equal(h.issues[0].change, 'Pergunta em aberto: "Question 0?" Minha resposta: ');
});

const plan = {
  source: "docs/prd.md", language: "en", stack: ["Next.js"], assumptions: ["Guests can browse"], questions: ["Who refunds?"],
  files: [
    { path: "web/app/cart/page.tsx", name: "Cart", description: "Shows the cart.", screen: "/cart", uses: ["web/lib/api.ts"], calls: ["post /api/orders"] },
    { path: "web/lib/api.ts", name: "API client" },
    { path: "api/orders.ts", services: ["payments"], data: ["db"] },
  ],
  endpoints: [{ method: "POST", path: "/api/orders", file: "api/orders.ts", name: "Place an order", access: "signed-in", who: "shoppers" }],
};

test("a plan becomes a scan: files of 0 lines, uses as imports, calls matched to the exact endpoint, node links", () => {
  const { scan, errors, warnings } = planToScan(plan, { arch: { nodes: [{ id: "payments" }, { id: "db" }] }, rootName: "shop", now: new Date(0) });
  assert.deepEqual(errors, []);
  assert.deepEqual(warnings, ['files[1] "web/lib/api.ts" has no description', 'files[2] "api/orders.ts" has no description']);
  assert.deepEqual(scan.files[0], { path: "web/app/cart/page.tsx", repo: null, category: "code", lang: "typescript", loc: 0, bytes: 0, planned: { name: "Cart", description: "Shows the cart." }, screens: [{ url: "/cart", line: 1, kind: "file" }] });
  assert.deepEqual(scan.edges, [{ from: "web/app/cart/page.tsx", to: "web/lib/api.ts" }]);
  assert.deepEqual(scan.http.map((/** @type {any} */ h) => [h.from, h.to, h.method, h.path]), [["web/app/cart/page.tsx", "api/orders.ts", "POST", "/api/orders"]]);
  assert.deepEqual(scan.routes[0].access, "signed-in");
  assert.deepEqual(scan.nodeLinks, [{ from: "api/orders.ts", node: "payments", field: "services" }, { from: "api/orders.ts", node: "db", field: "data" }]);
  assert.deepEqual(scan.blueprint, { source: "docs/prd.md", language: "en", stack: ["Next.js"], assumptions: ["Guests can browse"], questions: ["Who refunds?"] });
});

test("plan errors", () => {
  const bad = {
    files: [{ path: "../x.ts" }, { path: "a.ts", calls: ["orders"], uses: ["b.ts"], services: ["paymnts"] }, { path: "a.ts" }],
    endpoints: [{ method: "FETCH", path: "/x", file: "a.ts" }, { method: "GET", path: "x", file: "a.ts" }, { method: "GET", path: "/y", file: "c.ts" }],
  };
  const { errors } = planToScan(bad, { arch: { nodes: [{ id: "payments" }] } });
  assert.deepEqual(errors, [
    "files[0].path must be relative, without ..", 'files[2].path "a.ts" is planned twice',
    'endpoints[0].method "FETCH" must be one of GET, POST, PUT, PATCH, DELETE, CALL, ANY', 'endpoints[1].path must begin with "/"',
    'endpoints[2].file "c.ts" is not a planned file', 'files[1] "a.ts".uses "b.ts" is not a planned file', 'files[1] "a.ts".calls "orders" must read "METHOD /path"',
    'files[1] "a.ts".services "paymnts" is not a node of architecture.json — did you mean "payments"?',
  ]);
});
