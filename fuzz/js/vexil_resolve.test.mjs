// @ts-check
// Fuzz driver of the code-map engine's import resolution: tsconfig `paths`
// and `extends` (cycles included), package.json entry points and go.mod on
// any input never throw, always end, and resolve only to files that exist;
// what the paths alone resolve (as a file is read) is what the whole
// resolver gives at the end, whatever the configuration files say.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { createResolver, localResolver } from "../../resources/node/vexil-engine/scripts/lib/resolve.mjs";
import { corpus, mutate, random, RUNS } from "./vexil_mutate.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-fuzz-resolve-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const SOURCES = ["src/a.ts", "src/lib/x.ts", "src/index.ts", "types/y.d.ts", "lib/x.ts", "main.go", "handlers/h.go", "src/main.rs", "app/db.py"];
const SPECS = [["js", "@/lib/x"], ["js", "~x"], ["js", "#/a"], ["js", "y"], ["js", "@acme/ui"], ["js", "@acme/ui/x"], ["js", "./lib/x.js"], ["js", "../../.."],
  ["go", "example.com/shop/handlers"], ["go", "github.com/go-chi/chi/v5"], ["py", "..db"], ["py", "app.db"], ["use", "crate::db"], ["mod", "db"]];
const KINDS = new Set(["file", "files", "external", "builtin", "unresolved"]);
let n = 0;

/** @param {Record<string, string>} configs */
function check(configs) {
  const root = path.join(scratch, "c" + n++);
  const files = [...SOURCES, ...Object.keys(configs)].map((p) => {
    mkdirSync(path.dirname(path.join(root, p)), { recursive: true });
    writeFileSync(path.join(root, p), configs[p] ?? "");
    return { path: p, lang: p.endsWith(".go") ? "go" : p.endsWith(".py") ? "python" : p.endsWith(".rs") ? "rust" : "typescript", category: "code", repo: "." };
  });
  const known = new Set(files.map((f) => f.path));
  const resolve = createResolver(root, files);
  const local = localResolver(known);
  for (const from of files.slice(0, 4)) {
    for (const [kind, spec] of SPECS) {
      const imp = { spec, names: ["x"], bind: {}, line: 1, kind };
      const r = resolve(from, imp);
      const early = local(from, imp);
      if (early !== null) assert.deepEqual(early, r, `${from.path}: ${kind} ${spec}`);
      assert.ok(KINDS.has(r.kind));
      if (r.kind === "file") assert.ok(known.has(r.path), r.path);
      if (r.kind === "files") for (const f of r.files) assert.ok(known.has(f.path), f.path);
    }
  }
}

const seeds = Object.fromEntries(corpus("vexil_resolve").map((s) => [s.name, s.text]));
test("tsconfig, package.json and go.mod seeds and their mutations", () => {
  const rnd = random(4242);
  const layout = (/** @type {Record<string, string>} */ s) => ({
    "tsconfig.json": s["tsconfig.json"], "base.json": s["base.json"], "src/tsconfig.json": s["base.json"], "go.mod": s["go.mod"],
    "packages/ui/package.json": s["package.json"], "Cargo.toml": "",
  });
  check(layout(seeds));
  for (let i = 0; i < RUNS * 3; i++) {
    /** @type {Record<string, string>} */
    const s = {};
    for (const [k, v] of Object.entries(seeds)) {
      let t = v;
      for (let m = Math.floor(rnd() * 4); m > 0; m--) t = mutate(t, rnd);
      s[k] = t;
    }
    check(layout(s));
  }
});
