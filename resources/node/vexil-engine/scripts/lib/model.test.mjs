// @ts-check
// The model: links, flows asked for from the map, recent work and
// descriptions checked against a small scan.
import assert from "node:assert/strict";
import { test } from "node:test";

import { buildModel } from "./model.mjs";

const code = (/** @type {string} */ path, extra = {}) => ({ path, repo: ".", category: "code", lang: "typescript", loc: 10, bytes: 100, ...extra });
const scan = {
  files: [code("web/cart.tsx", { symbols: [{ name: "Cart", kind: "function", line: 3 }] }), code("web/api.ts"), code("api/orders.ts"), code("api/db.ts"), { path: "README.md", repo: ".", category: "docs", loc: 3, bytes: 9 }],
  edges: [{ from: "web/cart.tsx", to: "web/api.ts", names: ["loadOrders"] }, { from: "api/orders.ts", to: "api/db.ts", names: ["db"], count: 2 }, { from: "api/orders.ts", to: "api/db.ts", names: ["tx"] }],
  externals: [{ id: "npm:stripe", eco: "npm", name: "stripe" }, { id: "npm:react", eco: "npm", name: "react" }],
  extEdges: [{ from: "api/orders.ts", pkg: "npm:stripe", count: 1 }, { from: "web/cart.tsx", pkg: "npm:react", count: 1 }],
  routes: [{ file: "api/orders.ts", method: "POST", path: "/api/orders", line: 4, handler: "createOrder" }, { file: "api/orders.ts", method: "GET", path: "/api/orders", line: 9 }],
  http: [{ from: "web/api.ts", to: "api/orders.ts", method: "POST", path: "/api/orders", call: "/api/orders", line: 7 }],
  hosts: [{ from: "api/orders.ts", host: "api.stripe.com", line: 2 }],
};
const arch = {
  project: { name: "Shop" }, language: "en",
  nodes: [
    { id: "web", label: "Web", kind: "ui", paths: ["web"] }, { id: "api", label: "API", kind: "service", paths: ["api"] },
    { id: "stripe", label: "Stripe", kind: "external", packages: ["npm:stripe"], hosts: ["*.stripe.com"] }, { id: "mail", label: "Mail", kind: "external", hosts: ["*.mailgun.net"] },
  ],
  edges: [{ from: "api", to: "stripe", kind: "http", label: "charges" }],
};
const build = (/** @type {any} */ extra = {}) => buildModel({ scan, arch, archFile: "architecture.json", ...extra });

test("links: imports merged with their names, HTTP calls with route and line, packages, hosts and edges", () => {
  const { errors, warnings, graph } = build();
  assert.deepEqual(errors, []);
  const byKey = Object.fromEntries(graph.links.map((/** @type {any} */ l) => [l.a + " " + l.b + " " + l.k, l]));
  assert.deepEqual(byKey["f:api/orders.ts f:api/db.ts import"], { a: "f:api/orders.ts", b: "f:api/db.ts", k: "import", w: 3, names: ["db", "tx"] });
  assert.deepEqual(byKey["f:web/api.ts f:api/orders.ts http"].calls, [[0, 7]]);
  assert.deepEqual(byKey["f:web/api.ts f:api/orders.ts http"].labels, ["POST /api/orders"]);
  assert.equal(byKey["f:api/orders.ts n:stripe import"].w, 1);
  assert.deepEqual(byKey["f:api/orders.ts n:stripe http"].labels, ["api.stripe.com"]);
  assert.deepEqual(byKey["n:api n:stripe http"].labels, ["charges"]);
  assert.ok(warnings.includes('node "mail".hosts "*.mailgun.net" matched no called host'));
  assert.equal(graph.files.find((/** @type {any} */ f) => f.p === "README.md"), undefined);
  assert.deepEqual(graph.nodes.find((/** @type {any} */ n) => n.id === "api").stats, { files: 2, loc: 20, langs: { typescript: 20 }, repos: ["."] });
});

test("edges naming files that are not included, or nothing, are errors", () => {
  const bad = { ...arch, edges: [{ from: "README.md", to: "api" }, { from: "ap", to: "web" }] };
  const { errors } = buildModel({ scan, arch: bad, archFile: "a.json" });
  assert.deepEqual(errors.map((e) => e.message), [
    'edges[0].from "README.md" is a file the map does not include (see include and ignore)',
    'edges[1].from "ap" is neither a node id nor an included file — did you mean "api"?',
  ]);
});

test("recent work: a lower-case method and a path resolve to the route; unknown refs are one warning", () => {
  const recent = { data: { updatedAt: "2026-01-01T00:00:00Z", tasks: [{ title: "Orders", items: [{ ref: "post /api/orders", change: "new" }, { ref: "./web/cart.tsx" }, { ref: "nope.ts" }] }] } };
  const { graph, warnings } = build({ recent });
  assert.deepEqual(graph.recent.items.map((/** @type {any} */ i) => [i.id, i.change]), [["r:0", "new"], ["f:web/cart.tsx", "changed"]]);
  assert.ok(warnings.includes("recent-work.json: 1 ref(s) match no card and were left out: nope.ts"));
  assert.equal(build({ recent: { data: { tasks: [] } } }).graph.recent, undefined);
});

test("a flow saved from the map survives with two resolving steps and goes with one", () => {
  const step = (/** @type {string} */ ref) => ({ ref, note: "" });
  const customFlows = { data: { flows: [
    { id: "keep", title: "Keep", steps: [step("f:web/cart.tsx"), step("route:POST /api/orders"), step("f:web/deleted.tsx")] },
    { id: "drop", title: "Drop", steps: [step("f:web/cart.tsx"), step("f:gone.ts")] },
    { id: "sym", title: "Sym", steps: [step("sym:web/cart.tsx#Cart"), step("n:api")] },
  ] } };
  const { graph, warnings } = build({ customFlows });
  assert.deepEqual(graph.flows.map((/** @type {any} */ f) => [f.id, f.steps.map((/** @type {any} */ s) => s.ref), f.custom]), [
    ["keep", ["f:web/cart.tsx", "r:0"], true], ["sym", ["s:web/cart.tsx#0", "n:api"], true],
  ]);
  assert.ok(warnings.some((w) => w.startsWith("2 step(s) of flows saved from the map")));
  assert.ok(build({ customFlows: { error: "custom-flows.json is not valid JSON (x); ignored" } }).warnings.includes("custom-flows.json is not valid JSON (x); ignored"));
});

test("descriptions: applied trimmed, stale entries counted, invalid entries are errors", () => {
  const descriptions = [
    { name: "b.json", rel: "descriptions/b.json", data: { files: { "web/cart.tsx": { name: " Cart ", description: " Shows the cart. " }, "old.ts": { name: "x" } }, routes: { "post /api/orders": { name: "Place an order", description: "Creates it." }, "GET /gone": {} } } },
    { name: "a.json", rel: "descriptions/a.json", data: { files: { "web/api.ts": { name: 3 } } } },
  ];
  const { graph, errors, warnings, info } = build({ descriptions });
  assert.deepEqual(errors, [{ file: "descriptions/a.json", message: 'files["web/api.ts"] .name must be a text' }]);
  const cart = graph.files.find((/** @type {any} */ f) => f.p === "web/cart.tsx");
  assert.deepEqual([cart.name, cart.d, cart.auto], ["Cart", "Shows the cart.", false]);
  assert.deepEqual([graph.routes[0].name, graph.routes[0].auto, graph.routes[1].name], ["Place an order", false, "Get api orders"]);
  assert.ok(warnings.includes("1 described file(s) no longer exist or aren't included (e.g. old.ts). Remove them from descriptions/."));
  assert.ok(warnings.includes("1 described route(s) no longer match a route in the scan; remove or re-key them."));
  assert.deepEqual(info?.described.files, [1, 4]);
});
