// @ts-check
// Assignment: the deepest node, then specificity, then the first declared
// (counted); inherited excludes; unassigned files; globs that matched nothing.
import assert from "node:assert/strict";
import { test } from "node:test";

import { assignFiles, includedFiles } from "./assign.mjs";

const files = (/** @type {string[]} */ ...p) => p.map((path) => ({ path }));

test("a child beats its parent", () => {
  const nodes = [{ id: "web", paths: ["web/**"] }, { id: "web.pages", parent: "web", paths: ["web/app"] }];
  const { owner } = assignFiles(nodes, files("web/app/page.tsx", "web/lib/x.ts"));
  assert.equal(owner.get("web/app/page.tsx"), "web.pages");
  assert.equal(owner.get("web/lib/x.ts"), "web");
});

test("two siblings claiming the same files equally: the first declared wins and the tie is counted", () => {
  const nodes = [{ id: "a", paths: ["src/**"] }, { id: "b", paths: ["src/*"] }, { id: "c", paths: ["src/deep/**"] }];
  const { owner, ties } = assignFiles(nodes, files("src/x.ts", "src/y.ts", "src/deep/z.ts"));
  assert.equal(owner.get("src/x.ts"), "a");
  assert.equal(owner.get("src/deep/z.ts"), "c");
  assert.equal(ties.count, 2);
  assert.deepEqual(ties.examples, ["src/x.ts (a, b)", "src/y.ts (a, b)"]);
});

test("an exclude on a parent holds for every child; unclaimed files stay unassigned", () => {
  const nodes = [
    { id: "web", paths: ["web/**"], exclude: ["**/*.test.tsx"] },
    { id: "web.cart", parent: "web", paths: ["web/cart"] },
    { id: "tests", paths: ["nothing/**"] },
  ];
  const { owner, unmatched } = assignFiles(nodes, files("web/cart/Cart.tsx", "web/cart/Cart.test.tsx"));
  assert.equal(owner.get("web/cart/Cart.tsx"), "web.cart");
  assert.equal(owner.get("web/cart/Cart.test.tsx"), undefined);
  assert.deepEqual(unmatched, [{ node: "tests", field: "paths", glob: "nothing/**" }]);
});

test("included files: the categories of include minus ignore globs", () => {
  const scan = { files: [{ path: "a.ts", category: "code" }, { path: "b.md", category: "docs" }, { path: "gen/c.ts", category: "code" }] };
  assert.deepEqual(includedFiles(scan, { ignore: ["gen"] }).map((f) => f.path), ["a.ts"]);
  assert.deepEqual(includedFiles(scan, { include: ["code", "docs"] }).map((f) => f.path), ["a.ts", "b.md", "gen/c.ts"]);
});
