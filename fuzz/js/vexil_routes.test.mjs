// @ts-check
// The code-map engine's route resolution and call matching, held to plain
// statements of the rule. A seed's lines are the prefixes of a chain of
// mounts (each file's router mounted by the one before it), then a route's
// path, then the paths of other routes; every route's full path is the
// slash-separated parts of its prefixes and path, one "/" between them;
// the index of routes offers every route that the score matches to a call
// (the same as trying them all); a call of a route's very path from another
// file links to it when that route is the only one; every link's call and
// route score and the methods fit.
import assert from "node:assert/strict";
import { test } from "node:test";

import { matchCalls, resolveRoutes, routeIndex, scoreMatch } from "../../resources/node/vexil-engine/scripts/lib/routes.mjs";
import { fuzz } from "./fuzz.mjs";

const METHODS = ["GET", "POST", "PUT", "DELETE", "ANY"];

/** The full path of parts, by the plain rule. @param {string[]} parts */
const plainPath = (parts) => "/" + parts.flatMap((p) => p.split("/")).filter(Boolean).join("/");

/** @param {string} p */
const segments = (p) => p.split("/").filter(Boolean);

/**
 * A chain of files s0 … sN: each mounts the next one's default router at a
 * prefix; the last holds a route at `path` with the router's own prefix.
 * @param {string[]} prefixes @param {string} own @param {string} path @param {string} method
 */
function chain(prefixes, own, path, method) {
  const files = [];
  const n = prefixes.length;
  for (let i = 0; i <= n; i++) {
    const next = `s${i + 1}.js`;
    /** @type {any} */
    const x = { routes: [], routers: { r: { prefix: i === n ? own : "" } }, mounts: [], defaultRouter: "r" };
    if (i < n) x.mounts.push({ router: "r", target: "child", prefix: prefixes[i], mw: [] });
    else x.routes.push({ router: "r", method, path, line: 1, framework: "express" });
    files.push({ path: `s${i}.js`, lang: "javascript", x, bindings: i < n ? { child: { to: next, name: "default" } } : {} });
  }
  return files;
}

/** Routes of a file of their own each, and one caller file with the calls. @param {string[]} paths @param {string[]} calls */
function served(paths, calls) {
  /** @type {any[]} */
  const files = paths.map((path, i) => ({
    path: `api/r${i}.js`,
    lang: "javascript",
    x: { routes: [{ method: METHODS[i % METHODS.length], path, line: i + 1, framework: "express" }], routers: {}, mounts: [] },
  }));
  files.push({
    path: "web/client.js",
    lang: "javascript",
    x: { routes: [], routers: {}, mounts: [], calls: calls.map((path, i) => ({ path, method: i % 2 ? null : "GET", line: i + 1 })) },
  });
  return files;
}

/** @param {string} text */
function property(text) {
  const lines = text.split("\n").slice(0, 12);
  const prefixes = lines.slice(0, Math.max(0, Math.min(4, lines.length - 2)));
  const own = lines.length > 2 ? lines[lines.length - 2] : "";
  const path = lines[lines.length - 1] ?? "";

  // Resolution: the chain's one route at the join of every prefix.
  const resolved = resolveRoutes(/** @type {any} */ (chain(prefixes, own, path, "GET")));
  assert.deepEqual(
    resolved.map((r) => [r.file, r.method, r.path]),
    [[`s${prefixes.length}.js`, "GET", plainPath([...prefixes, own, path])]],
  );

  // The index offers every route the score matches.
  const routes = resolveRoutes(/** @type {any} */ (served(lines, [])));
  assert.equal(routes.length, lines.length);
  const find = routeIndex(routes);
  for (const call of [...lines, path, own + "/" + path]) {
    const cs = segments(call);
    const offered = new Set(find(cs).map((e) => e.r));
    for (const r of routes) {
      if (scoreMatch(cs, segments(r.path)) !== null) assert.ok(offered.has(r), `${call} reaches ${r.path} but the index omits it`);
    }
  }

  // A call of a route's own path reaches it when it is the only route.
  const only = resolveRoutes(/** @type {any} */ (served([path], [path])));
  const links = matchCalls(/** @type {any} */ (served([path], [path])), only);
  const literal = segments(path).some((s) => !/^[:*]|^\{.*\}$|^<.*>$|^\[.*\]$|\$\{/.test(s));
  assert.equal(links.length, literal ? 1 : 0, JSON.stringify(links));

  // Every link stands: its call and route score, the methods fit, no link twice.
  const calls = [...lines, ...lines.map((l) => l.toUpperCase())];
  const files = served(lines, calls);
  const all = matchCalls(/** @type {any} */ (files), routes);
  const keys = new Set();
  for (const link of all) {
    const route = routes.find((r) => r.file === link.to && r.method === link.method && r.path === link.path);
    assert.ok(route, `a link to a route that is not there: ${JSON.stringify(link)}`);
    assert.notEqual(link.from, link.to);
    assert.ok(scoreMatch(segments(link.call), segments(route.path)) !== null, JSON.stringify(link));
    const call = files.at(-1).x.calls.find((c) => c.line === link.line);
    assert.equal(call.path, link.call);
    assert.ok(!call.method || route.method === "ANY" || call.method === route.method, JSON.stringify(link));
    const key = `${link.from}\0${link.to}\0${link.method}\0${link.path}`;
    assert.ok(!keys.has(key), "a link twice");
    keys.add(key);
  }
}

test("vexil_routes", () => fuzz("vexil_routes", property, 3000));
