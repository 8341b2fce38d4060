// @ts-check
// The scan and the health check over small codebases: a front end and a back
// end side by side, Express mounts, Flask and FastAPI, Go, a Next.js app,
// Firebase functions and rules, Supabase migrations, settings files and
// credential files, each in real git repositories in a temporary folder.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { before, describe, test } from "node:test";

import { buildHealth } from "../../../resources/node/vexil-engine/scripts/lib/health.mjs";
import { scanCodebase } from "../../../resources/node/vexil-engine/scripts/scan.mjs";
import { fixture, fixtureNames, graphFromScan, SECRETS } from "./helpers.mjs";

/** @type {Record<string, string[]>} repositories of each fixture ("." for its root) */
const REPOS = {
  fullstack: ["web", "api"], python: ["."], go: ["."], next: ["."], firebase: ["."], supabase: ["."], envfiles: ["."], credentials: ["."],
};

/** @param {string} name */
async function scanned(name) {
  const root = fixture(name, REPOS[name] ?? ["."]);
  const { scan } = await scanCodebase(root);
  return { root, scan };
}
const links = (/** @type {any} */ scan) => scan.http.map((/** @type {any} */ h) => h.from + " -> " + h.method + " " + h.path);
const routeKeys = (/** @type {any} */ scan) => scan.routes.map((/** @type {any} */ r) => r.method + " " + r.path + " " + r.file);
/** @param {string} root @param {any} scan @param {string} [lang] */
const health = (root, scan, lang = "en") => buildHealth({ graph: graphFromScan(scan), scan, arch: {}, root, lang });

describe("a front end and a back end side by side", () => {
  /** @type {string} */
  let root = "";
  /** @type {any} */
  let scan;
  before(async () => ({ root, scan } = await scanned("fullstack")));

  test("both repositories are scanned", () => assert.deepEqual(scan.repos.map((/** @type {any} */ r) => [r.path, r.files]), [["api", 7], ["web", 4]]));

  test("routes get their mount prefixes; routes in test files never appear", () => {
    assert.deepEqual(routeKeys(scan), [
      "GET /api/admin/invoices api/routes/admin.js", "GET /api/orders api/routes/orders.js", "POST /api/orders api/routes/orders.js",
      "GET /api/store/items api/routes/store.js", "GET /api/store/invoices api/routes/store.js", "POST /api/store/items api/routes/store.js",
      "DELETE /api/store/items/:id api/routes/store.js",
    ]);
    assert.equal(scan.routes[1].doc, "Lists every order of the signed-in customer.");
    assert.deepEqual(scan.routes[0].mountMw, ["requireAdmin"]);
  });

  test("a fetch of /api/orders links to GET /orders of the router mounted under /api; the prefix learned elsewhere narrows a call", () => {
    assert.deepEqual(links(scan), [
      "web/src/api.ts -> GET /api/orders", "web/src/api.ts -> POST /api/orders",
      "web/src/other/report.ts -> GET /api/admin/invoices", "web/src/other/report.ts -> GET /api/store/invoices",
      "web/src/shop/client.ts -> GET /api/store/items", "web/src/shop/client.ts -> GET /api/store/invoices",
    ]);
  });

  test("health: the unguarded store routes in a guarded repository; the live key of the test file, not its test key", () => {
    const h = health(root, scan);
    const ids = h.issues.map((i) => i.id + " " + i.severity);
    assert.ok(ids.includes("open-endpoints:api/routes/store.js high"), ids.join("\n"));
    assert.ok(!ids.some((i) => i.startsWith("no-auth")));
    const secret = h.issues.find((i) => i.id === "secret:api/tests/orders.test.js");
    assert.deepEqual(secret?.locations, [{ file: "api/tests/orders.test.js", line: 4 }]);
  });
});

test("Flask and FastAPI: blueprint and router prefixes, a misplaced login check", async () => {
  const { root, scan } = await scanned("python");
  assert.deepEqual(routeKeys(scan), [
    "GET /v1/items/{item_id} catalog/routers/items.py", "GET /api/orders shop/orders.py", "POST /api/orders shop/orders.py", "POST /api/refunds shop/orders.py",
  ]);
  const h = health(root, scan, "pt-BR");
  const misplaced = h.issues.find((i) => i.id === "misplaced-guard:.");
  assert.equal(misplaced?.title, "Uma checagem de login está no lugar errado e por isso não faz nada");
});

test("Go: chi scopes, and handler docs from another file of the package", async () => {
  const { scan } = await scanned("go");
  assert.deepEqual(scan.routes.map((/** @type {any} */ r) => [r.method, r.path, r.handler, r.doc]), [
    ["GET", "/api/orders", "listOrders", "listOrders returns every order of the shop as JSON."],
    ["POST", "/api/orders/{id}/cancel", "cancelOrder", "cancelOrder cancels one order that has not shipped yet."],
  ]);
  assert.ok(scan.edges.some((/** @type {any} */ e) => e.from === "main.go" && e.to === "api/handlers.go"));
});

test("Next.js: route handlers, a page's screen hint and its call; the open POST beside a guarded GET", async () => {
  const { root, scan } = await scanned("next");
  assert.deepEqual(routeKeys(scan), ["GET /api/orders app/api/orders/route.ts", "POST /api/orders app/api/orders/route.ts"]);
  assert.deepEqual(scan.files.find((/** @type {any} */ f) => f.path === "app/orders/page.tsx").screens, [{ url: "/orders", line: 1, kind: "file" }]);
  assert.deepEqual(links(scan), ["app/orders/page.tsx -> GET /api/orders"]);
  const open = health(root, scan).issues.find((i) => i.id === "open-endpoints:app/api/orders/route.ts");
  assert.equal(open?.severity, "high");
});

test("Firebase: callables served at their re-exported names, triggers, and open rules", async () => {
  const { root, scan } = await scanned("firebase");
  assert.deepEqual(routeKeys(scan), ["CALL /createOrder functions/src/orders.ts"]);
  assert.deepEqual(links(scan), ["web/src/orders.ts -> CALL /createOrder"]);
  assert.deepEqual(scan.files.find((/** @type {any} */ f) => f.path === "functions/src/triggers.ts").triggers,
    [{ name: "onOrderCreated", provider: "firestore", watch: "orders/{orderId}", line: 3 }]);
  const h = health(root, scan, "en");
  assert.deepEqual(h.issues.filter((i) => i.kind === "database-rules").map((i) => [i.id, i.severity, i.title]), [
    ["firebase-rules:firestore.rules", "high", "Your Firebase Firestore is open to anyone until January 15, 2099"],
    ["firebase-rules:storage.rules", "high", "Anyone can upload, replace or delete your Firebase files"],
  ]);
  assert.ok(!h.issues.some((i) => i.kind === "unprotected-endpoint"), "the callable checks the caller");
});

test("Supabase: a table switched off in a later migration is reported; open policies on protected tables", async () => {
  const { root, scan } = await scanned("supabase");
  const h = health(root, scan, "en");
  assert.deepEqual(h.issues.filter((i) => i.kind === "database-rules").map((i) => [i.id, i.severity, i.title]), [
    ["rls:.", "high", "Anyone can read and change your invoices table"],
    ["open-policy:.", "medium", "A database rule lets anyone change your profiles table"],
  ]);
});

test("settings files: saved in git is high, not hidden is medium, examples are left alone; public keys reach the browser", async () => {
  const { root, scan } = await scanned("envfiles");
  const h = health(root, scan, "en");
  assert.deepEqual(h.issues.filter((i) => i.kind === "env-file").map((i) => [i.id, i.severity, i.title]), [
    ["env-file:.env", "high", "Your private settings file is saved in git"],
    ["env-file:.env.local", "medium", "Your private settings file isn’t hidden from git"],
  ]);
  const pub = h.issues.find((i) => i.id === "public-env");
  assert.deepEqual([pub?.severity, pub?.title], ["high", "VITE_OPENAI_API_KEY is sent to every visitor’s browser"]);
});

// A file's path reaches git as a name, never as a pattern: "[id]" names that
// folder (a Next.js route, say), not one called "i" or "d".
test("settings files: a folder name that reads as a pattern does not borrow another file's place in git", async () => {
  const root = fixture("envfiles", ["."]);
  const settings = readFileSync(path.join(root, ".env"), "utf8");
  for (const folder of ["app/i", "app/[id]"]) {
    mkdirSync(path.join(root, folder), { recursive: true });
    writeFileSync(path.join(root, folder, ".env"), settings);
  }
  execFileSync("git", ["add", "--", "app/i/.env"], { cwd: root });
  execFileSync("git", ["commit", "-qm", "i"], { cwd: root });
  const { scan } = await scanCodebase(root);
  const h = health(root, scan, "en");
  const severity = (/** @type {string} */ file) => h.issues.find((i) => i.id === "env-file:" + file)?.severity;
  assert.deepEqual([severity("app/i/.env"), severity("app/[id]/.env")], ["high", "medium"]);
});

test("credential files and secrets in code, each file once; a hashed password is no secret", async () => {
  const { root, scan } = await scanned("credentials");
  const h = health(root, scan, "en");
  assert.deepEqual(h.issues.filter((i) => i.kind === "secret").map((i) => [i.id, i.locations.length]), [
    ["secret:config/settings.py", 2], ["secret:keys/id_rsa", 1], ["secret:service-account.json", 1], ["secret:tests/test_payments.py", 1],
  ]);
});

test("across every fixture, no finding, title, note or fix request holds a secret value", async () => {
  const windows = Object.values(SECRETS).flatMap((s) => {
    const plain = s.replace(/\\n/g, "\n").replace(/-----[A-Z ]+-----|\s/g, "");
    return Array.from({ length: Math.max(0, plain.length - 5) }, (_, i) => plain.slice(i, i + 6));
  });
  for (const name of fixtureNames()) {
    const { root, scan } = await scanned(name);
    const findings = JSON.stringify(scan.files.map((/** @type {any} */ f) => f.issues ?? []));
    for (const lang of ["en", "pt-BR"]) {
      const text = findings + JSON.stringify(health(root, scan, lang));
      const leaked = windows.find((w) => text.includes(w));
      assert.equal(leaked, undefined, name + " leaks " + String(leaked).slice(0, 2) + "…");
    }
  }
});

test("every fixture gives the same map, byte for byte, on worker threads and from kept records as on one thread, before and after an edit", async () => {
  const text = (/** @type {any} */ scan) => JSON.stringify({ ...scan, generatedAt: "" });
  for (const name of fixtureNames()) {
    const root = fixture(name, REPOS[name] ?? ["."]);
    const cacheFile = path.join(root, ".tarvo/orvix/.cache/records");
    mkdirSync(path.dirname(cacheFile), { recursive: true });
    const want = text((await scanCodebase(root, { workers: 0 })).scan);
    for (const options of [{ workers: 2 }, { workers: 2, cacheFile }, { workers: 0, cacheFile }]) {
      assert.equal(text((await scanCodebase(root, options)).scan), want, name + " " + JSON.stringify(options));
    }
    // One letter of a code file changed in place: a new blob id at the same size.
    const edited = JSON.parse(want).files.find((/** @type {any} */ f) => f.category === "code" && /[a-y]/.test(readFileSync(path.join(root, f.path), "utf8")))?.path;
    if (!edited) continue;
    const abs = path.join(root, edited);
    writeFileSync(abs, readFileSync(abs, "utf8").replace(/[a-y]/, (c) => String.fromCharCode(c.charCodeAt(0) + 1)));
    const after = text((await scanCodebase(root, { workers: 0 })).scan);
    assert.notEqual(after, want, name + ": the edit changed nothing");
    for (const options of [{ workers: 2, cacheFile }, { workers: 0, cacheFile }]) {
      assert.equal(text((await scanCodebase(root, options)).scan), after, name + " after the edit " + JSON.stringify(options));
    }
  }
});
