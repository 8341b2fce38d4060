// @ts-check
// The look-up code on a small model: id forms, find's scoring and filters,
// show per kind, path over links, overview, the unknown-id text, and
// query.mjs's four commands as build.mjs assembles it.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

const code = readFileSync(new URL("./graph-query.js", import.meta.url), "utf8");
/** @type {(g: any) => any} */
export const createGraphQuery = new Function(code + "\nreturn createGraphQuery;")();

export const GRAPH = {
  project: { name: "Shop" },
  nodes: [
    { id: "web", parent: null, label: "Storefront", kind: "app", summary: "Pages customers use", paths: ["web/**"] },
    { id: "cart", parent: "web", label: "Cart", kind: "module", summary: "Holds picked items" },
    { id: "api", parent: null, label: "Orders API", kind: "service", summary: "Takes orders" },
    { id: "db", parent: null, label: "Orders database", kind: "database", summary: "Keeps orders" },
  ],
  files: [
    { p: "web/cart/total.ts", n: "cart", loc: 40, name: "Cart totals", d: "Adds up the cart with discounts.", s: [["cartTotal", "function", 3, 0]] },
    { p: "web/cart/view.tsx", n: "cart", loc: 90, name: "Cart page", d: "Shows the cart." },
    { p: "api/orders.ts", n: "api", loc: 120, name: "Order handlers", d: "Saves an order.", s: [["createOrder", "function", 5, 0], ["helper", "function", 9, 0]] },
  ],
  routes: [{ f: "api/orders.ts", m: "POST", p: "/api/orders", l: 5, h: "createOrder", name: "Place an order", d: "Creates an order." }],
  links: [
    { a: "f:web/cart/view.tsx", b: "f:web/cart/total.ts", k: "import", w: 1, names: ["cartTotal"] },
    { a: "f:web/cart/view.tsx", b: "f:api/orders.ts", k: "http", w: 1, labels: ["POST /api/orders"] },
    { a: "f:api/orders.ts", b: "n:db", k: "import", w: 2 },
  ],
  flows: [{ id: "checkout", title: "A customer pays", steps: [{ ref: "n:web" }, { ref: "n:db" }] }],
  recent: { tasks: [{ title: "Faster cart", status: "done" }], items: [{ id: "f:web/cart/total.ts", task: 0, change: "changed", note: "caches" }] },
};
const q = createGraphQuery(GRAPH);
const UNKNOWN = 'Unknown id "x:nope". Use find first; ids look like n:api, f:src/app.ts, r:12, s:src/app.ts#3.';

test("every id form: prefixed, a bare node id, a file path, METHOD /path", () => {
  const cases = [["n:api", "n:api"], ["api", "n:api"], ["web/cart/total.ts", "f:web/cart/total.ts"], ["post /api/orders", "r:0"], ["r:0", "r:0"],
    ["s:api/orders.ts#1", "s:api/orders.ts#1"], ["s:api/orders.ts#7", null], ["r:3", null], ["n:nope", null], ["", null]];
  for (const [raw, id] of cases) assert.equal(q.brief(raw)?.id ?? null, id, String(raw));
  assert.equal(q.exists("db"), true);
  assert.equal(q.exists("f:missing.ts"), false);
});

test("find drops filler words, ranks by words matched then score, and honours kind and limit", () => {
  const hits = q.find("where is the cart total");
  assert.equal(hits[0].id, "f:web/cart/total.ts");
  assert.ok(hits.every((/** @type {any} */ h) => /cart/i.test(h.name + h.path + h.text) && /total/i.test(h.name + h.path + h.text)));
  assert.deepEqual(q.find("orders", "endpoint").map((/** @type {any} */ h) => h.id), ["r:0"]);
  assert.equal(q.find("orders", null, 1).length, 1);
  assert.equal(q.find("orders", null, 1000).length <= 40, true);
  // Half the words are enough when nothing matches them all.
  assert.ok(q.find("cart zebra").length > 0);
  assert.deepEqual(q.find("zebra quokka"), []);
  // Filler words alone are still searched.
  assert.ok(q.find("the").length > 0);
});

test("show per kind", () => {
  const mod = q.show("n:web");
  assert.deepEqual(mod.children.map((/** @type {any} */ c) => c.id), ["n:cart"]);
  assert.equal(mod.largestFiles[0].id, "f:web/cart/view.tsx");
  assert.deepEqual(mod.connections.uses.map((/** @type {any} */ c) => c.id), ["n:api"]);
  const file = q.show("f:api/orders.ts");
  assert.equal(file.module.id, "n:api");
  assert.deepEqual(file.exports.map((/** @type {any} */ e) => e.name), ["helper"]);
  assert.equal(file.connections.usedBy[0].endpoints[0], "POST /api/orders");
  assert.equal(q.show("POST /api/orders").callers[0].id, "f:web/cart/view.tsx");
  assert.equal(q.show("s:web/cart/total.ts#0").importedBy[0].id, "f:web/cart/view.tsx");
  assert.equal(q.show("f:web/cart/total.ts").recent[0].note, "caches");
  assert.throws(() => q.show("x:nope"), { message: UNKNOWN });
});

test("path follows links from inside the first item to inside the second", () => {
  const p = q.path("n:web", "n:db");
  assert.equal(p.found, true);
  assert.deepEqual(p.hops.map((/** @type {any} */ h) => h.to.id), ["f:api/orders.ts", "n:db"]);
  assert.equal(q.path("n:db", "n:web").found, false);
  assert.throws(() => q.path("n:web", "x:nope"), { message: UNKNOWN });
});

test("overview and the schemas", () => {
  const o = q.overview();
  assert.deepEqual(o.parts.map((/** @type {any} */ p) => p.id), ["n:web", "n:api", "n:db"]);
  assert.deepEqual(o.counts, { modules: 4, files: 3, endpoints: 1, links: 3 });
  assert.deepEqual(createGraphQuery.schemas.answer.required, ["title", "answer", "items"]);
  const text = createGraphQuery.instructions.ask("vund", { language: "en" });
  assert.match(text, /Only use ids that the map gave you\./);
  assert.match(text, /map_overview/);
  assert.match(createGraphQuery.instructions.ask("cli", {}), /query\.mjs/);
});

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-query-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

test("query.mjs: four commands, JSON with a one-space indent, errors and usage", () => {
  const cli = readFileSync(new URL("./query-cli.mjs", import.meta.url), "utf8");
  writeFileSync(path.join(scratch, "query.mjs"), code + "// ---- cli ----\n" + cli);
  writeFileSync(path.join(scratch, "graph.json"), JSON.stringify(GRAPH));
  const run = (/** @type {string[]} */ args) => spawnSync(process.execPath, [path.join(scratch, "query.mjs"), ...args], { encoding: "utf8" });
  const ov = run(["overview"]);
  assert.equal(ov.status, 0);
  assert.match(ov.stdout, /^\{\n "project"/);
  assert.equal(JSON.parse(run(["find", "cart", "total", "--kind", "file", "--limit", "1"]).stdout).length, 1);
  assert.equal(JSON.parse(run(["show", "db"]).stdout).id, "n:db");
  assert.equal(JSON.parse(run(["path", "n:web", "n:db"]).stdout).found, true);
  const bad = run(["show", "x:nope"]);
  assert.equal(bad.status, 1);
  assert.deepEqual(JSON.parse(bad.stdout), { error: UNKNOWN });
  assert.equal(run([]).status, 0);
  const wrong = run(["frobnicate"]);
  assert.equal(wrong.status, 1);
  assert.match(wrong.stdout, /^usage: /);
});
