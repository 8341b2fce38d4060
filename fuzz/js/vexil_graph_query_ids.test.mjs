// @ts-check
// Fuzz driver of the look-up ids: mutated ids never make find, show, path,
// exists or brief throw anything but the unknown-id error, exists agrees
// with brief, and what brief finds is the id given (trimmed, a bare node or
// file name, or a route's method and path).
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { corpus, mutate, random, RUNS } from "./vexil_mutate.mjs";

const code = readFileSync(new URL("../../resources/node/vexil-engine/assets/graph-query.js", import.meta.url), "utf8");
const createGraphQuery = new Function(code + "\nreturn createGraphQuery;")();
const q = createGraphQuery({
  nodes: [{ id: "api", label: "Orders API", kind: "service" }, { id: "web", label: "Store", kind: "ui" }, { id: "db", parent: "api", label: "DB", kind: "external" }],
  files: [{ p: "api/orders.ts", n: "api", name: "Orders", s: [["create", "function", 1, 0], ["list", "function", 2, 0]] }, { p: "web/cart/total.ts", n: "web", name: "Totals" }],
  routes: [{ f: "api/orders.ts", m: "POST", p: "/api/orders", h: "create" }],
  links: [{ a: "f:web/cart/total.ts", b: "f:api/orders.ts", k: "http", labels: ["POST /api/orders"] }, { a: "f:api/orders.ts", b: "n:db", k: "import" }],
});
const UNKNOWN = /^Unknown id ".*". Use find first; ids look like n:api, f:src\/app\.ts, r:12, s:src\/app\.ts#3\.$/s;

/** @param {string} id */
function check(id) {
  const b = q.brief(id);
  assert.equal(q.exists(id), b !== null, id);
  if (b) assert.equal(q.show(id).id, b.id);
  // A found id is the text itself, trimmed, a bare node or file name, or the
  // one route's method and path.
  const bare = id.trim();
  const route = /^([A-Za-z]+)\s+(\/\S*)$/.exec(bare);
  const named = [bare, `n:${bare}`, `f:${bare.replace(/^\.\//, "")}`];
  if (route && route[1].toUpperCase() === "POST" && route[2] === "/api/orders") named.push("r:0");
  if (b) assert.ok(named.includes(b.id), `${JSON.stringify(id)} found ${b.id}`);
  else assert.throws(() => q.show(id), (/** @type {any} */ e) => UNKNOWN.test(e.message));
  for (const other of ["n:web", id]) {
    try {
      const p = q.path(id, other);
      assert.equal(typeof p.found, "boolean");
      assert.ok(!p.hops || p.hops.length <= 15);
    } catch (e) {
      assert.match(String(/** @type {Error} */ (e).message), UNKNOWN);
    }
  }
  const found = q.find(id, null, 100);
  assert.ok(Array.isArray(found) && found.length <= 40);
}

test("seeds and mutations of ids", () => {
  for (const seed of corpus("vexil_graph_query_ids")) {
    const rnd = random(seed.name.length * 104729);
    let t = seed.text.trim();
    check(t);
    for (let i = 0; i < RUNS; i++) {
      t = rnd() < 0.3 ? seed.text.trim() : mutate(t, rnd);
      check(t);
    }
  }
});
