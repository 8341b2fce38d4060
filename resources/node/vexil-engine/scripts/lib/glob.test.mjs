// @ts-check
// The glob engine: wildcards, alternatives, classes, literal bracket
// segments, folder prefixes and specificity.
import assert from "node:assert/strict";
import { test } from "node:test";

import { compileGlob } from "./glob.mjs";

test("what a glob matches", () => {
  /** @type {[string, string, boolean][]} */
  const cases = [
    ["web/**", "web/app/page.tsx", true],
    ["web/**", "webx/a.ts", false],
    ["web/app", "web/app/page.tsx", true],
    ["web/app", "web/application.ts", false],
    ["./web/app/", "web/app/x/y.ts", true],
    ["src/*", "src/a.ts", true],
    ["src/*", "src/lib/a.ts", true],
    ["src/*.ts", "src/lib/a.ts", false],
    ["**/*.test.tsx", "web/a/b.test.tsx", true],
    ["**/*.test.tsx", "b.test.tsx", true],
    ["**/*.test.tsx", "web/b.test.ts", false],
    ["src/?.ts", "src/a.ts", true],
    ["src/?.ts", "src/ab.ts", false],
    ["src/{api,web}/**", "src/web/x.ts", true],
    ["src/{api,web}/**", "src/lib/x.ts", false],
    ["src/{a,b{c,d}}.ts", "src/bd.ts", true],
    ["file[12].ts", "file2.ts", true],
    ["file[!12].ts", "file3.ts", true],
    ["file[!12].ts", "file1.ts", false],
    ["app/[id]/page.tsx", "app/[id]/page.tsx", true],
    ["app/[id]/page.tsx", "app/i/page.tsx", false],
    ["app/[...slug]", "app/[...slug]/page.tsx", true],
    ["app/[[...slug]]/**", "app/[[...slug]]/page.tsx", true],
    ["**", "anything/at/all.ts", true],
    ["a.b(c)+", "a.b(c)+", true],
    ["a.b(c)+", "aXb(c)+", false],
  ];
  for (const [glob, p, want] of cases) assert.equal(compileGlob(glob).test(p), want, glob + " vs " + p);
});

test("specificity is the length of the literal prefix", () => {
  assert.equal(compileGlob("src/**").specificity, compileGlob("src/*").specificity);
  assert.equal(compileGlob("web/app").specificity, 7);
  assert.equal(compileGlob("app/[id]/x.ts").specificity, "app/[id]/x.ts".length);
  assert.equal(compileGlob("src/{a,b}/x").specificity, 4);
  assert.equal(compileGlob("./web/").specificity, 3);
});
