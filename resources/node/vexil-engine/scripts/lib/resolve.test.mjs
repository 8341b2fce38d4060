// @ts-check
// Import resolution: one table per ecosystem over a small codebase written
// into a temporary folder, and the edges merged per pair.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";

import { classify } from "./common.mjs";
import { extract } from "./extract.mjs";
import { createResolver, earlyLinker, parseJsonc, resolveImports } from "./resolve.mjs";
import { assertProportional, cpuMs } from "../../../../../tests/carried/growth.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-resolve-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
let counter = 0;

/**
 * A codebase on disk and its files, each extracted.
 * @param {Record<string, string>} tree
 * @param {Record<string, string | null>} [repos] path prefix -> repository
 */
function codebase(tree, repos = {}) {
  const root = path.join(scratch, "cb" + counter++);
  const files = Object.entries(tree).map(([p, body]) => {
    mkdirSync(path.dirname(path.join(root, p)), { recursive: true });
    writeFileSync(path.join(root, p), body);
    const { category, lang } = classify(p, body.length);
    const repo = Object.entries(repos).find(([prefix]) => p.startsWith(prefix))?.[1] ?? ".";
    /** @type {any} */
    const f = { path: p, lang, category, repo };
    if (category === "code" && lang) f.x = extract(body, lang, p);
    return f;
  });
  const resolve = createResolver(root, files);
  const byPath = new Map(files.map((f) => [f.path, f]));
  /** Resolution of a specifier imported by a file (the import of that kind in the file). */
  const of = (/** @type {string} */ from, /** @type {string} */ spec, kind = "js", names = /** @type {string[]} */ ([])) =>
    resolve(byPath.get(from), { spec, names, bind: {}, line: 1, kind });
  return { root, files, of };
}

/** @param {any} r */
const short = (r) => (r.kind === "file" ? r.path : r.kind === "external" ? r.eco + ":" + r.name : r.kind === "files" ? r.files.map((/** @type {any} */ f) => f.path + "(" + f.names + ")").join(" ") : r.kind);

describe("JavaScript family", () => {
  const { of } = codebase({
    "web/src/a.ts": "", "web/src/b.tsx": "", "web/src/lib/index.ts": "", "web/src/util.ts": "", "web/src/mod.mts": "",
    "web/src/data.json": "{}", "web/src/Comp.vue": "", "web/tsconfig.json": '{ "extends": "./tsconfig.base.json" }',
    "web/tsconfig.base.json": '{\n // comments and trailing commas are fine\n "compilerOptions": { "baseUrl": ".", "paths": { "@/*": ["src/*"], "~lib": ["src/lib"], }, },\n}',
    "packages/ui/package.json": '{ "name": "@acme/ui", "exports": { ".": { "import": "./src/main.ts" } } }', "packages/ui/src/main.ts": "",
    "packages/ui/src/button.ts": "", "packages/core/package.json": '{ "name": "core", "main": "dist/index.js" }', "packages/core/src/index.ts": "",
  });
  const cases = [
    ["./b", "web/src/b.tsx"], ["./lib", "web/src/lib/index.ts"], ["./util.js", "web/src/util.ts"], ["./mod.mjs", "web/src/mod.mts"],
    ["./data.json", "web/src/data.json"], ["./Comp.vue", "web/src/Comp.vue"], ["../../x", "unresolved"],
    ["@/util", "web/src/util.ts"], ["~lib", "web/src/lib/index.ts"], ["src/b", "web/src/b.tsx"],
    ["@acme/ui", "packages/ui/src/main.ts"], ["@acme/ui/button", "packages/ui/src/button.ts"], ["core", "packages/core/src/index.ts"],
    ["node:fs", "builtin"], ["path", "builtin"], ["fs/promises", "builtin"], ["react", "npm:react"], ["@tanstack/query/x", "npm:@tanstack/query"],
    ["@/missing", "unresolved"],
  ];
  for (const [spec, want] of cases) test(spec, () => assert.equal(short(of("web/src/a.ts", spec)), want));
  test("a broken tsconfig reads as absent", () => assert.equal(parseJsonc("{ nope"), null));
});

describe("Python", () => {
  const { of } = codebase({
    "api/app/main.py": "", "api/app/routers/__init__.py": "", "api/app/routers/orders.py": "", "api/app/db.py": "",
    "api/app/utils/__init__.py": "", "api/src/shared/mod.py": "", "api/config.py": "",
  }, { api: "api" });
  const cases = [
    [".db", [], "api/app/db.py"], ["..config", [], "api/config.py"], ["...x", [], "unresolved"], [".routers", ["orders", "other"], "api/app/routers/orders.py(orders) api/app/routers/__init__.py(other)"],
    ["app.db", [], "api/app/db.py"], ["config", [], "api/config.py"], ["db", [], "api/app/db.py"], ["utils.strings", [], "api/app/utils/__init__.py"],
    ["shared.mod", [], "api/src/shared/mod.py"], ["os", [], "builtin"], ["requests", [], "pypi:requests"], ["fastapi.security", [], "pypi:fastapi"],
  ];
  for (const [spec, names, want] of cases) test(String(spec) + " " + names, () => assert.equal(short(of("api/app/main.py", /** @type {string} */ (spec), "py", /** @type {string[]} */ (names))), want));
});

describe("Go", () => {
  const { of } = codebase({
    "svc/go.mod": "module example.com/shop\n\ngo 1.22\n", "svc/main.go": "", "svc/handlers/handlers.go": "", "svc/handlers/aaa.go": "",
    "svc/handlers/handlers_test.go": "", "svc/store/b.go": "", "svc/store/a.go": "",
  });
  const cases = [
    ["example.com/shop/handlers", "svc/handlers/handlers.go"], ["example.com/shop/store", "svc/store/a.go"], ["example.com/shop/none", "unresolved"],
    ["net/http", "builtin"], ["github.com/go-chi/chi/v5/middleware", "go:github.com/go-chi/chi"],
  ];
  for (const [spec, want] of cases) test(spec, () => assert.equal(short(of("svc/main.go", spec, "go")), want));
});

describe("Rust", () => {
  const { of } = codebase({ "crate/Cargo.toml": "", "crate/src/main.rs": "", "crate/src/db.rs": "", "crate/src/models/mod.rs": "", "crate/src/models/user.rs": "", "crate/src/api.rs": "", "crate/src/api/v1.rs": "" });
  const cases = [
    ["crate/src/main.rs", "mod", "db", "crate/src/db.rs"], ["crate/src/main.rs", "mod", "models", "crate/src/models/mod.rs"],
    ["crate/src/api.rs", "mod", "v1", "crate/src/api/v1.rs"], ["crate/src/main.rs", "use", "crate::models::user::User", "crate/src/models/user.rs"],
    ["crate/src/main.rs", "use", "models::user", "crate/src/models/user.rs"], ["crate/src/main.rs", "use", "std::io", "builtin"],
    ["crate/src/main.rs", "use", "serde::Serialize", "cargo:serde"], ["crate/src/main.rs", "use", "crate::nothing", "unresolved"],
  ];
  for (const [from, kind, spec, want] of cases) test(kind + " " + spec, () => assert.equal(short(of(from, spec, kind)), want));
});

describe("JVM, C family, Ruby, PHP, CSS and Swift", () => {
  const { of } = codebase({
    "j/src/main/java/com/shop/model/Order.java": "package com.shop.model;\npublic class Order {}\n", "j/src/main/java/com/shop/App.java": "package com.shop;\n",
    "c/src/main.c": "", "c/src/util.h": "", "r/lib/a.rb": "", "r/lib/b.rb": "", "p/index.php": "", "p/inc/db.php": "",
    "s/styles/main.scss": "", "s/styles/_vars.scss": "",
    "ios/Package.swift": "", "ios/Sources/Shop/Cart.swift": "struct Cart {}\n", "ios/Sources/Shop/View.swift": "let c = Cart()\n",
    "ios/Sources/Net/Client.swift": "class Client {}\n",
  });
  const cases = [
    ["j/src/main/java/com/shop/App.java", "jvm", "com.shop.model.Order", "j/src/main/java/com/shop/model/Order.java"],
    ["j/src/main/java/com/shop/App.java", "jvm", "com.shop.model.Order.Status", "j/src/main/java/com/shop/model/Order.java"],
    ["j/src/main/java/com/shop/App.java", "jvm", "java.util.List", "builtin"],
    ["j/src/main/java/com/shop/App.java", "jvm", "org.springframework.web.bind.annotation.GetMapping", "maven:org.springframework.web"],
    ["c/src/main.c", "path", "util.h", "c/src/util.h"], ["r/lib/a.rb", "path", "b", "r/lib/b.rb"], ["p/index.php", "path", "inc/db.php", "p/inc/db.php"],
    ["s/styles/main.scss", "path", "vars", "s/styles/_vars.scss"], ["ios/Sources/Shop/View.swift", "type", "Cart", "ios/Sources/Shop/Cart.swift"],
    ["ios/Sources/Shop/View.swift", "type", "Client", "builtin"], ["ios/Sources/Shop/View.swift", "module", "Foundation", "builtin"],
  ];
  for (const [from, kind, spec, want] of cases) test(kind + " " + spec, () => assert.equal(short(of(from, spec, kind)), want));
});

test("Swift: a codebase of many packages declaring one type costs time in proportion to its files", () => {
  const took = (/** @type {number} */ count) => {
    /** @type {any[]} */
    const files = [];
    for (let i = 0; i < count; i++) {
      files.push({ path: "pkg" + i + "/Package.swift", lang: "swift", x: { swiftTypes: [], imports: [] } });
      files.push({ path: "pkg" + i + "/Sources/M" + i + "/a.swift", lang: "swift", x: { swiftTypes: ["Foo"], imports: [] } });
      files.push({ path: "app" + i + "/project.yml", lang: "yaml" }, { path: "app" + i + "/App/main.swift", lang: "swift", x: { swiftTypes: ["Foo"], imports: [] } });
    }
    const started = cpuMs();
    const resolve = createResolver(path.join(scratch, "none"), files);
    for (const f of files) if (f.lang === "swift") resolve(f, { kind: "type", spec: "Foo" });
    const spent = cpuMs() - started;
    assert.deepEqual(resolve(files[1], { kind: "type", spec: "Foo" }), { kind: "builtin" });
    return spent;
  };
  assertProportional(took, 250, 8);
});

test("Go: many imports of a package of many files cost time in proportion to them", () => {
  const took = (/** @type {number} */ count) => {
    const root = path.join(scratch, "go" + counter++);
    mkdirSync(root, { recursive: true });
    writeFileSync(path.join(root, "go.mod"), "module example.com/m\n");
    /** @type {any[]} */
    const files = [{ path: "go.mod", lang: "other" }, { path: "pkg/big/big.go", lang: "go" }];
    for (let i = 0; i < count; i++) files.push({ path: "pkg/big/f" + i + ".go", lang: "go" }, { path: "cmd/c" + i + "/main.go", lang: "go" });
    const started = cpuMs();
    const resolve = createResolver(root, files);
    for (const f of files) if (f.path.startsWith("cmd/")) assert.deepEqual(resolve(f, { kind: "go", spec: "example.com/m/pkg/big" }), { kind: "file", path: "pkg/big/big.go" });
    return cpuMs() - started;
  };
  assertProportional(took, 500, 8);
});

test("JVM: an import of many dotted parts costs time in proportion to its length", () => {
  const file = { path: "src/A.java", lang: "java", x: { jvmPackage: "a.a" } };
  const resolve = createResolver(path.join(scratch, "none"), /** @type {any[]} */ ([file]));
  const took = (/** @type {number} */ parts) => {
    const spec = "a.a.A" + ".b".repeat(parts);
    const started = cpuMs();
    for (let i = 0; i < 8; i++) assert.deepEqual(resolve(/** @type {any} */ (file), { kind: "jvm", spec }), { kind: "file", path: "src/A.java" });
    return cpuMs() - started;
  };
  assertProportional(took, 1000, 8);
});

test("Python: an import of many dotted parts costs time in proportion to its length", () => {
  const file = { path: "app/main.py", lang: "python", x: { imports: [] } };
  const files = /** @type {any[]} */ ([file, { path: "app/a/__init__.py", lang: "python" }, { path: "app/a/b.py", lang: "python" }]);
  const took = (/** @type {number} */ parts) => {
    const spec = "a.b" + ".c".repeat(parts);
    const started = cpuMs();
    // A resolver of its own: answers are kept by their import.
    const resolve = createResolver(path.join(scratch, "none"), files);
    assert.deepEqual(resolve(/** @type {any} */ (file), { kind: "py", spec, names: [] }), { kind: "file", path: "app/a/b.py" });
    assert.deepEqual(resolve(/** @type {any} */ (file), { kind: "py", spec, names: ["d"] }), { kind: "file", path: "app/a/b.py" });
    return cpuMs() - started;
  };
  assertProportional(took, 1000, 8);
});

test("an include climbing out of the codebase by many steps costs time in proportion to its length", () => {
  const { of } = codebase({ "c/src/main.c": "", "c/a.h": "" });
  assert.equal(short(of("c/src/main.c", "../a.h", "path")), "c/a.h");
  assert.equal(short(of("c/src/main.c", "../x/../../c/a.h", "path")), "c/a.h");
  assert.equal(short(of("c/src/main.c", "../../../a.h", "path")), "unresolved");
  const took = (/** @type {number} */ steps) => {
    const started = cpuMs();
    assert.equal(short(of("c/src/main.c", "../".repeat(steps) + "a.h", "path")), "unresolved");
    assert.equal(short(of("c/src/main.c", "x/".repeat(steps) + "../".repeat(steps + 1) + "a.h", "path")), "c/a.h");
    return cpuMs() - started;
  };
  assertProportional(took, 6000, 8);
});

test("edges are merged per pair with their names, self imports dropped, and bindings kept", () => {
  const { files, root } = codebase({
    "a.ts": 'import { x } from "./b";\nimport { y as z } from "./b";\nimport "./a";\nimport react from "react";\nconst lazy = () => import("./c");\n',
    "b.ts": "export const x = 1, y = 2;\n", "c.ts": "export default 1;\n",
  });
  const r = resolveImports(files, createResolver(root, files));
  assert.deepEqual(r.edges, [{ from: "a.ts", to: "b.ts", names: ["x", "y"], count: 2 }, { from: "a.ts", to: "c.ts", dynamic: true }]);
  assert.deepEqual(r.externals, [{ id: "npm:react", eco: "npm", name: "react", imports: 1, files: ["a.ts"] }]);
  assert.deepEqual(r.extEdges, [{ from: "a.ts", pkg: "npm:react", count: 1 }]);
  assert.deepEqual(files[0].bindings.z, { to: "b.ts", name: "y" });
  assert.deepEqual(files[0].bindings.react, { to: null, name: "default" });
});

test("imports resolved early from the paths alone give what resolving them at the end gives", () => {
  const { files, root } = codebase({
    "web/a.ts": 'import { x } from "./b";\nimport react from "react";\nimport { y } from "../api/none";\n', "web/b.ts": "export const x = 1;\n",
    "web/c.ts": 'import { x } from "./b";\nimport { x as w } from "./b.js";\n', "api/app/main.py": "from .db import session, Base\nimport os\nimport requests\n",
    "api/app/db.py": "", "c/main.c": '#include "util.h"\n#include <stdio.h>\n', "c/util.h": "", "crate/Cargo.toml": "", "crate/src/main.rs": "mod db;\nuse crate::db::Pool;\n",
    "crate/src/db.rs": "", "svc/go.mod": "module example.com/shop\n", "svc/main.go": 'import "example.com/shop/store"\n', "svc/store/a.go": "",
  });
  const later = resolveImports(files, createResolver(root, files));
  const bindings = files.map((f) => [f.bindings, f.specs]);
  const link = earlyLinker(() => files.map((f) => f.path));
  const early = new Map(files.map((f) => [f, link(f)]));
  assert.ok([...early.values()].some((e) => e?.links) && [...early.values()].some((e) => e?.res));
  for (const f of files) {
    delete f.bindings;
    delete f.specs;
  }
  assert.deepEqual(resolveImports(files, createResolver(root, files), (f) => early.get(f)), later);
  assert.deepEqual(files.map((f) => [f.bindings, f.specs]), bindings);
});
