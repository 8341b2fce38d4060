// @ts-check
// The shape check of architecture.json and its suggestions.
import assert from "node:assert/strict";
import { test } from "node:test";

import { checkShape, didYouMean } from "./checks.mjs";

const node = (/** @type {Record<string, unknown>} */ o) => ({ id: "api", label: "API", kind: "service", ...o });

test("a misspelt kind is refused with the nearest known one", () => {
  const errors = checkShape({ project: { name: "x" }, nodes: [node({ kind: "servise" })] });
  assert.equal(errors.length, 1);
  assert.match(errors[0], /^node "api"\.kind "servise" is not a node kind .* — did you mean "service"\?$/);
});

test("each error names its field", () => {
  /** @type {[any, RegExp][]} */
  const cases = [
    [{ nodes: [node({})] }, /^project is required/],
    [{ project: {}, nodes: [node({})] }, /^project\.name is required$/],
    [{ project: { name: "x" }, nodes: [] }, /^nodes is required/],
    [{ project: { name: "x" }, nodes: [node({ id: "a b" })] }, /^node "a b"\.id may hold only/],
    [{ project: { name: "x" }, nodes: [node({ id: "unassigned" })] }, /"unassigned" is reserved/],
    [{ project: { name: "x" }, nodes: [node({}), node({})] }, /^node "api"\.id is used by two nodes$/],
    [{ project: { name: "x" }, nodes: [node({ label: "" })] }, /^node "api"\.label is required$/],
    [{ project: { name: "x" }, nodes: [node({ parent: "wbe" }), node({ id: "web" })] }, /^node "api"\.parent "wbe" names no node — did you mean "web"\?$/],
    [{ project: { name: "x" }, nodes: [node({ paths: "src/**" })] }, /^node "api"\.paths must be a list of texts$/],
    [{ project: { name: "x" }, nodes: [node({ parent: "b" }), node({ id: "b", parent: "api" })] }, /parent forms a cycle: api → b → api/],
    [{ project: { name: "x" }, nodes: [node({})], audience: "developer" }, /^audience "developer" must be .* — did you mean "developers"\?$/],
    [{ project: { name: "x" }, nodes: [node({})], language: "pt-br" }, /^language "pt-br" must be "pt-BR" or "en" — did you mean "pt-BR"\?$/],
    [{ project: { name: "x" }, nodes: [node({})], include: ["cod"] }, /^include "cod" is not a file category — did you mean "code"\?$/],
    [{ project: { name: "x" }, nodes: [node({})], edges: [{ from: "a", to: "b", kind: "imports" }] }, /did you mean "import"\?$/],
    [{ project: { name: "x" }, nodes: [node({})], flows: [{ id: "f", title: "t", steps: [{ node: "a" }] }] }, /^flow "f"\.steps needs at least 2 steps$/],
    [{ project: { name: "x" }, nodes: [node({})], annotations: [{ path: "a" }] }, /^annotations\[0\] needs path and note$/],
  ];
  for (const [arch, re] of cases) {
    const errors = checkShape(arch);
    assert.ok(errors.some((e) => re.test(e)), JSON.stringify(errors) + " vs " + re);
  }
  assert.deepEqual(checkShape({ project: { name: "x" }, nodes: [node({})] }), []);
});

test("suggestions only within max(2, a third of the length)", () => {
  assert.equal(didYouMean("servise", ["service", "ui"]), ' — did you mean "service"?');
  assert.equal(didYouMean("zzzzzzz", ["service"]), "");
  assert.equal(didYouMean("uu", ["ui"]), ' — did you mean "ui"?');
  assert.equal(didYouMean("xyzabcdefghi", ["abcdefghi"]), ' — did you mean "abcdefghi"?');
});
