// @ts-check
// Routes through their mounts, and call matching with its score and rules.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";

import { classify } from "./common.mjs";
import { extract } from "./extract.mjs";
import { createResolver, resolveImports } from "./resolve.mjs";
import { isRouteTestFile, matchCalls, resolveRoutes, routeIndex, scoreMatch } from "./routes.mjs";
import { assertProportional, cpuMs } from "../../../../../tests/carried/growth.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-routes-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
let counter = 0;

/** Files extracted and linked, as the scan has them before route resolution. */
function linked(/** @type {Record<string, string>} */ tree) {
  const root = path.join(scratch, "cb" + counter++);
  const files = Object.entries(tree).map(([p, body]) => {
    mkdirSync(path.dirname(path.join(root, p)), { recursive: true });
    writeFileSync(path.join(root, p), body);
    const { category, lang } = classify(p, body.length);
    /** @type {any} */
    const f = { path: p, lang, category, repo: "." };
    if (category === "code" && lang) f.x = extract(body, lang, p);
    return f;
  });
  resolveImports(files, createResolver(root, files));
  return files;
}
const keys = (/** @type {any[]} */ routes) => routes.map((r) => r.method + " " + r.path + " " + r.file + (r.mountMw ? " [" + r.mountMw + "]" : ""));

describe("route resolution", () => {
  test("Express mounts nest, middleware common to every mount path is kept, test files are ignored", () => {
    const files = linked({
      "api/app.js": 'const express = require("express");\nconst v1 = require("./v1");\nconst app = express();\napp.use("/api", auth, v1);\napp.use("/public", auth, cache, v1);\n',
      "api/v1.js": 'const express = require("express");\nconst orders = require("./orders");\nconst r = express.Router();\nr.use("/v1", orders);\nmodule.exports = r;\n',
      "api/orders.js": 'const express = require("express");\nconst router = express.Router();\nrouter.get("/orders", list);\nrouter.get("/orders", list);\nmodule.exports = router;\n',
      "api/tests/orders.test.js": 'const router = require("express").Router();\nrouter.get("/only-in-tests", x);\n',
      "api/orders.spec.js": 'app.get("/spec-route", x);\n',
    });
    assert.deepEqual(keys(resolveRoutes(files)), ["GET /api/v1/orders api/orders.js [auth]", "GET /public/v1/orders api/orders.js [auth]"]);
  });

  test("mount cycles are cut", () => {
    const files = linked({
      "a.js": 'const b = require("./b");\nconst router = require("express").Router();\nrouter.use("/b", b);\nrouter.get("/x", h);\nmodule.exports = router;\n',
      "b.js": 'const a = require("./a");\nconst router = require("express").Router();\nrouter.use("/a", a);\nmodule.exports = router;\n',
    });
    const paths = resolveRoutes(files).map((r) => r.path);
    assert.deepEqual(paths, ["/a/x"]);
  });

  test("Flask and FastAPI prefixes: registration prefixes compose with router prefixes", () => {
    const files = linked({
      "svc/main.py": "from fastapi import FastAPI\nfrom .routers import orders\nfrom .views import bp\napp = FastAPI()\n" +
        'app.include_router(orders.router, prefix="/api", dependencies=[Depends(verify)])\napp.register_blueprint(bp, url_prefix="/web")\n',
      "svc/routers/__init__.py": "", "svc/routers/orders.py": 'from fastapi import APIRouter\nrouter = APIRouter(prefix="/orders")\n@router.get("/{id}")\ndef one(id): pass\n',
      "svc/views.py": 'from flask import Blueprint\nbp = Blueprint("v", __name__, url_prefix="/ignored")\n@bp.route("/home")\ndef home(): pass\n',
    });
    assert.deepEqual(keys(resolveRoutes(files)), ["GET /api/orders/{id} svc/routers/orders.py [verify]", "GET /web/home svc/views.py"]);
  });

  test("Firebase functions at their served names; an onRequest wrapping an app is replaced by its routes", () => {
    const files = linked({
      "functions/src/index.ts": 'export { createOrder as placeOrder } from "./orders";\nexport * as admin from "./admin";\nexport * from "./api";\n',
      "functions/src/orders.ts": 'import { onCall } from "firebase-functions/v2/https";\nexport const createOrder = onCall(async () => {});\n',
      "functions/src/admin.ts": 'import { onCall } from "firebase-functions/v2/https";\nexport const ban = onCall(async () => {});\n',
      "functions/src/api.ts": 'import { onRequest } from "firebase-functions/v2/https";\nimport express from "express";\nconst app = express();\napp.get("/health", h);\nexport const api = onRequest(app);\n',
    });
    assert.deepEqual(keys(resolveRoutes(files)).sort(), [
      "CALL /admin/ban functions/src/admin.ts", "CALL /placeOrder functions/src/orders.ts", "GET /api/health functions/src/api.ts",
    ]);
  });

  test("test files by their folders and names", () => {
    for (const p of ["tests/a.js", "x/__tests__/b.ts", "e2e/c.ts", "fixtures/d.py", "a.test.ts", "b.spec.js", "test_x.py", "x_test.go", "conftest.py"]) assert.ok(isRouteTestFile(p), p);
    for (const p of ["src/testing.js", "latest.py", "contest.py"]) assert.ok(!isRouteTestFile(p), p);
  });
});

describe("call matching", () => {
  test("the score formula", () => {
    const seg = (/** @type {string} */ p) => p.split("/").filter(Boolean);
    assert.deepEqual(scoreMatch(seg("/api/orders/${id}"), seg("/api/orders/:id")), { score: 3 * 2 + 1 + 1, weak: false, prefix: "" });
    assert.deepEqual(scoreMatch(seg("/orders"), seg("/api/store/orders")), { score: 3 - 1, weak: false, prefix: "/api/store" });
    assert.equal(scoreMatch(seg("/orders/1"), seg("/orders/:id/items")), null);
    assert.equal(scoreMatch(seg("/x"), seg("/a/b/c/x"))?.weak, true);
    assert.equal(scoreMatch(seg("/orders/${id}"), seg("/orders/details"))?.score, 3 + 1 - 0.8 + 1);
    assert.equal(scoreMatch(seg("/${a}"), seg("/:b")), null);
  });

  test("the route index finds every route that scores (the score then rules out the rest)", () => {
    let seed = 7;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const seg = () => ["a", "b", "api", ":id", "{x}", "${v}", "*"][Math.floor(rnd() * 7)];
    const path = () => "/" + Array.from({ length: 1 + Math.floor(rnd() * 5) }, seg).join("/");
    const routes = Array.from({ length: 300 }, (_, i) => ({ file: "r" + i, method: "GET", path: path(), line: 1 }));
    const find = routeIndex(routes);
    for (let i = 0; i < 400; i++) {
      const cs = path().split("/").filter(Boolean);
      const got = new Set(find(cs).map((e) => e.r));
      const want = new Set(routes.filter((r) => scoreMatch(cs, r.path.split("/").filter(Boolean))));
      for (const r of want) assert.ok(got.has(r), cs.join("/") + " misses " + r.path);
    }
  });

  /** @param {Record<string, { method: string | null, path: string }[]>} calls @param {[string, string, string][]} routes */
  const run = (calls, routes) => {
    const files = Object.entries(calls).map(([p, list]) => ({ path: p, lang: "typescript", category: "code", repo: ".", x: { calls: list.map((c, i) => ({ ...c, line: i + 1 })) } }));
    const rs = routes.map(([file, method, p], i) => ({ file, method, path: p, line: i + 1 }));
    return matchCalls(/** @type {any} */ (files), rs).map((h) => h.from + " " + h.call + " -> " + h.method + " " + h.path);
  };

  test("a call two files could serve is narrowed by the prefix its caller learned; without one both stay", () => {
    const routes = /** @type {[string, string, string][]} */ ([["api/store.js", "GET", "/api/store/items"], ["api/store.js", "GET", "/api/store/invoices"], ["api/admin.js", "GET", "/api/admin/invoices"]]);
    assert.deepEqual(run({ "web/shop/client.ts": [{ method: "GET", path: "/items" }, { method: "GET", path: "/invoices" }], "web/other/x.ts": [{ method: "GET", path: "/invoices" }] }, routes), [
      "web/shop/client.ts /items -> GET /api/store/items", "web/shop/client.ts /invoices -> GET /api/store/invoices",
      "web/other/x.ts /invoices -> GET /api/store/invoices", "web/other/x.ts /invoices -> GET /api/admin/invoices",
    ]);
  });

  test("a weak match needs the caller's learned prefix; CALL meets only CALL; a method must fit unless the route is ANY", () => {
    const routes = /** @type {[string, string, string][]} */ ([["b/r.js", "GET", "/v1/a/b/x"], ["b/r.js", "GET", "/v1/a/b/y/z"], ["b/f.ts", "CALL", "/x"], ["b/any.js", "ANY", "/hook"]]);
    assert.deepEqual(run({ "w/a.ts": [{ method: "GET", path: "/x" }] }, routes), []);
    assert.deepEqual(run({ "w/a.ts": [{ method: "GET", path: "/y/z" }, { method: "GET", path: "/x" }] }, routes), ["w/a.ts /y/z -> GET /v1/a/b/y/z", "w/a.ts /x -> GET /v1/a/b/x"]);
    assert.deepEqual(run({ "w/a.ts": [{ method: "CALL", path: "/x" }, { method: "POST", path: "/hook" }] }, routes), ["w/a.ts /x -> CALL /x", "w/a.ts /hook -> ANY /hook"]);
  });

  test("a call without a method that matches GET and others keeps GET and ANY; more than three files are dropped", () => {
    const routes = /** @type {[string, string, string][]} */ ([["b/1.js", "GET", "/orders"], ["b/2.js", "POST", "/orders"], ["b/3.js", "ANY", "/orders"]]);
    assert.deepEqual(run({ "w/a.ts": [{ method: null, path: "/orders" }] }, routes), ["w/a.ts /orders -> GET /orders", "w/a.ts /orders -> ANY /orders"]);
    const many = /** @type {[string, string, string][]} */ ([1, 2, 3, 4].map((i) => ["b/" + i + ".js", "GET", "/p" + i + "/list"]));
    assert.deepEqual(run({ "w/a.ts": [{ method: "GET", path: "/list" }] }, many), []);
  });
});

test("a router mounted many times costs time in proportion to its mounts", () => {
  const router = extract("const router = require('express').Router();\nrouter.get('/a', h);\nmodule.exports = router;\n", "javascript", "api/r.js");
  const took = (/** @type {number} */ count) => {
    const lines = Array.from({ length: count }, (_, i) => `app.use("/p${i}", r);`);
    const x = extract("const express = require('express');\nconst app = express();\nconst r = require('./r');\n" + lines.join("\n") + "\n", "javascript", "api/server.js");
    const files = /** @type {any[]} */ ([{ path: "api/server.js", lang: "javascript", x }, { path: "api/r.js", lang: "javascript", x: router }]);
    const started = cpuMs();
    resolveRoutes(files);
    return cpuMs() - started;
  };
  assertProportional(took, 2500, 8);
});

test("a function re-exported under many names costs time in proportion to them", () => {
  const took = (/** @type {number} */ count) => {
    const lines = Array.from({ length: count }, (_, i) => `export { createOrder as place${i} } from "./orders";`);
    const files = linked({
      "functions/src/index.ts": lines.join("\n") + "\n",
      "functions/src/orders.ts": 'import { onCall } from "firebase-functions/v2/https";\nexport const createOrder = onCall(async () => {});\n',
    });
    const started = cpuMs();
    const routes = resolveRoutes(files);
    const spent = cpuMs() - started;
    assert.equal(routes.length, count);
    return spent;
  };
  assertProportional(took, 2500, 8);
});
