// @ts-check
// Routes given their full paths through the mounts that nest them, and HTTP
// calls matched to the routes they reach: the links between a front end and
// a back end that no import shows.
import path from "node:path";

import { joinPath } from "./extract.mjs";

const posix = path.posix;
const MAX_CHAINS = 64;
const MAX_MATCH_FILES = 3;

/**
 * @typedef {import("./resolve.mjs").SourceFile & { bindings?: Record<string, import("./resolve.mjs").Binding>,
 *   specs?: Record<string, string> }} LinkedFile
 * @typedef {{ file: string, method: string, path: string, line: number, handler?: string, doc?: string,
 *   framework?: string, mountMw?: string[] }} FullRoute
 * @typedef {{ from: string, to: string, method: string, path: string, call: string, line: number,
 *   routeLine: number }} HttpLink
 */

/** Test files, whose routes and mounts never count. */
export function isRouteTestFile(/** @type {string} */ p) {
  if (/(?:^|\/)(?:tests|__tests__|spec|specs|e2e|fixtures)\//.test(p)) return true;
  const base = p.slice(p.lastIndexOf("/") + 1);
  return /\.(?:test|spec)\.[^/]+$/.test(base) || /^test_.*\.py$/.test(base) || /_test\.(?:py|go)$/.test(base) ||
    base === "conftest.py";
}

/** A mount edge into a router: the router that mounts it, the prefix, its middleware. */
/** @typedef {{ parent: string | null, prefix: string, mw: string[], replace: boolean }} MountEdge */

/**
 * The served paths of Firebase functions: their export names, or the names
 * under which an entry file re-exports them (renamed, or grouped: "g-name").
 * @param {LinkedFile[]} files
 */
function firebaseNames(files) {
  /** @type {Map<string, { direct: Map<string, string[]>, groups: string[], all: boolean }>} */
  const served = new Map();
  /** @returns {{ direct: Map<string, string[]>, groups: string[], all: boolean }} */
  const fresh = () => ({ direct: new Map(), groups: [], all: false });
  for (const f of files) {
    for (const re of f.x?.reexports ?? []) {
      const target = f.specs?.[re.spec];
      if (!target) continue;
      const s = served.get(target) ?? fresh();
      if (re.from === "*") {
        if (re.as === "*") s.all = true;
        else s.groups.push(re.as);
      } else {
        const names = s.direct.get(re.from);
        if (names) names.push(re.as);
        else s.direct.set(re.from, [re.as]);
      }
      served.set(target, s);
    }
  }
  return (/** @type {string} */ file, /** @type {string} */ name, /** @type {string} */ kind) => {
    const s = served.get(file);
    if (!s) return ["/" + name];
    /** @type {string[]} */
    const list = (s.direct.get(name) ?? []).map((a) => "/" + a);
    for (const g of s.groups) list.push(kind === "call" ? "/" + g + "/" + name : "/" + g + "-" + name);
    if (s.all || !list.length) list.push("/" + name);
    return list;
  };
}

/**
 * The file and router variable a mount target names: a router of the same
 * file, or the import that binds its name (a module's member, its default
 * export's router, or all of the file's routers).
 * @param {LinkedFile} f
 * @param {{ target?: string, spec?: string }} m
 * @param {Map<string, LinkedFile>} byPath
 */
function mountTarget(f, m, byPath) {
  if (m.spec) {
    const to = f.specs?.[m.spec];
    return to ? { file: to, router: "*" } : null;
  }
  if (!m.target) return null;
  const [local, member] = m.target.split(".");
  const binding = f.bindings?.[local];
  if (!binding) return { file: f.path, router: m.target in (f.x?.routers ?? {}) ? m.target : local };
  if (!binding.to) return null;
  const g = byPath.get(binding.to);
  const routers = g?.x?.routers ?? {};
  let router = "*";
  if (member) router = member;
  else if (binding.name === "*" || binding.name === "default") router = g?.x?.defaultRouter ?? "*";
  else router = binding.name;
  const used = g?.x?.routes.some((r) => r.router === router) || router in routers;
  return { file: binding.to, router: used ? router : "*" };
}

/**
 * Every route with its full paths: each composition of the prefixes of the
 * mounts above it (cycles cut), its router's own prefix and its path; the
 * middleware common to every mount path above it as `mountMw`; Firebase
 * functions at their served names, an `onRequest` wrapping an Express app
 * replaced by the app's routes; duplicates dropped.
 * @param {LinkedFile[]} files
 * @returns {FullRoute[]}
 */
export function resolveRoutes(files) {
  const live = files.filter((f) => f.x && !isRouteTestFile(f.path));
  const byPath = new Map(live.map((f) => [f.path, f]));
  const served = firebaseNames(live);
  /** @type {Map<string, MountEdge[]>} */
  const into = new Map();
  const addEdge = (/** @type {string} */ key, /** @type {MountEdge} */ e) => {
    const list = into.get(key);
    if (list) list.push(e);
    else into.set(key, [e]);
  };
  for (const f of live) {
    for (const m of f.x?.mounts ?? []) {
      const t = mountTarget(f, m, byPath);
      if (!t) continue;
      addEdge(t.file + "#" + t.router, { parent: f.path + "#" + (m.router ?? "*"), prefix: m.prefix, mw: m.mw, replace: Boolean(m.replace) });
    }
    for (const fn of f.x?.firebase ?? []) {
      if (!fn.wraps) continue;
      const t = mountTarget(f, { target: fn.wraps }, byPath);
      if (!t) continue;
      for (const p of served(f.path, fn.name, fn.kind)) addEdge(t.file + "#" + t.router, { parent: null, prefix: p, mw: [], replace: false });
    }
  }
  /** @type {(key: string, seen: Set<string>) => { prefix: string, mw: Set<string>, mounted: boolean, replace: boolean }[]} */
  const chains = (key, seen) => {
    const [file, router] = [key.slice(0, key.lastIndexOf("#")), key.slice(key.lastIndexOf("#") + 1)];
    const above = [...(into.get(key) ?? []), ...(router !== "*" ? into.get(file + "#*") ?? [] : [])];
    /** @type {{ prefix: string, mw: Set<string>, mounted: boolean, replace: boolean }[]} */
    const out = [];
    for (const e of above) {
      if (e.parent && seen.has(e.parent)) continue;
      const parents = e.parent ? chains(e.parent, new Set([...seen, e.parent])) : [{ prefix: "", mw: new Set(), mounted: false, replace: false }];
      for (const p of parents) {
        if (out.length >= MAX_CHAINS) break;
        out.push({ prefix: joinPath(p.prefix, e.prefix), mw: new Set([...p.mw, ...e.mw]), mounted: true, replace: e.replace });
      }
    }
    return out.length ? out : [{ prefix: "", mw: new Set(), mounted: false, replace: false }];
  };
  /** @type {FullRoute[]} */
  const routes = [];
  const seen = new Set();
  /** @param {FullRoute} r */
  const push = (r) => {
    const key = r.file + "\0" + r.method + "\0" + r.path;
    if (seen.has(key)) return;
    seen.add(key);
    routes.push(r);
  };
  for (const f of live) {
    for (const r of f.x?.routes ?? []) {
      const key = f.path + "#" + (r.router ?? "*");
      const list = chains(key, new Set([key]));
      const own = r.router ? f.x?.routers[r.router]?.prefix ?? "" : "";
      const common = list.every((c) => c.mounted) ? intersect(list.map((c) => c.mw)) : [];
      for (const c of list) {
        const full = normalisePath(joinPath(joinPath(c.prefix, c.replace ? "" : own), r.path));
        push(fullRoute(f, r, full, common, files));
      }
    }
    for (const fn of f.x?.firebase ?? []) {
      if (fn.wraps) continue;
      for (const p of served(f.path, fn.name, fn.kind)) {
        /** @type {FullRoute} */
        const r = { file: f.path, method: fn.kind === "call" ? "CALL" : "ANY", path: p, line: fn.line, handler: fn.name, framework: "firebase" };
        if (fn.doc) r.doc = fn.doc;
        push(r);
      }
    }
  }
  routes.sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : a.line - b.line));
  return routes;
}

function intersect(/** @type {Set<string>[]} */ sets) {
  if (!sets.length) return [];
  return [...sets[0]].filter((x) => sets.every((s) => s.has(x))).sort();
}

function normalisePath(/** @type {string} */ p) {
  const s = ("/" + p).replace(/\/{2,}/g, "/");
  return s.length > 1 ? s.replace(/\/$/, "") || "/" : s;
}

/**
 * @param {LinkedFile} f @param {import("./extract.mjs").Route} r @param {string} full @param {string[]} mw
 * @param {LinkedFile[]} files
 * @returns {FullRoute}
 */
function fullRoute(f, r, full, mw, files) {
  /** @type {FullRoute} */
  const out = { file: f.path, method: r.method, path: full, line: r.line };
  if (r.handler) out.handler = r.handler;
  const doc = r.doc ?? (f.lang === "go" && r.handler ? packageDoc(f, r.handler, files) : undefined);
  if (doc) out.doc = doc;
  out.framework = r.framework;
  if (mw.length) out.mountMw = mw;
  return out;
}

/** A Go handler's doc from another file of the same package (folder). */
function packageDoc(/** @type {LinkedFile} */ f, /** @type {string} */ handler, /** @type {LinkedFile[]} */ files) {
  const dir = posix.dirname(f.path);
  for (const g of files) {
    if (g.lang === "go" && posix.dirname(g.path) === dir && g.x?.goFuncs?.[handler]) return g.x.goFuncs[handler];
  }
  return undefined;
}

// ---------------------------------------------------------------- call matching

const segments = (/** @type {string} */ p) => p.split("/").filter(Boolean);
/** A parameter or interpolation segment: ":id", "{id}", "<id>", "[id]", "*", "${x}". */
export const isWildSegment = (/** @type {string} */ s) => /^[:*]|^\{.*\}$|^<.*>$|^\[.*\]$|\$\{/.test(s);

/**
 * The score of a call against a route: equal literal segments from the end
 * count 3, route wildcards 1, call wildcards against route literals 1 - 0.8
 * (loose), the length difference -0.5 each, equal lengths +1, weak -100.
 * Null when a segment differs or no literal matched.
 * @param {string[]} cs @param {string[]} rs
 */
export function scoreMatch(cs, rs) {
  const n = Math.min(cs.length, rs.length);
  let literal = 0;
  let wild = 0;
  let loose = 0;
  for (let i = 1; i <= n; i++) {
    const a = cs[cs.length - i];
    const b = rs[rs.length - i];
    if (isWildSegment(b)) wild++;
    else if (isWildSegment(a)) {
      loose++;
      wild++;
    } else if (a.toLowerCase() === b.toLowerCase()) literal++;
    else return null;
  }
  if (literal === 0) return null;
  const extra = Math.abs(cs.length - rs.length);
  const weak = (literal === 1 && wild === 0 && extra > 2) || (literal === 1 && wild > 0 && extra > 0);
  const score = 3 * literal + wild - 0.8 * loose - 0.5 * extra + (extra === 0 ? 1 : 0) - (weak ? 100 : 0);
  return { score, weak, prefix: rs.length > n ? "/" + rs.slice(0, rs.length - n).join("/") : "" };
}

/** @param {Map<string, number> | undefined} counts */
function mostFrequent(counts) {
  let best = null;
  let n = 0;
  for (const [k, v] of counts ?? []) {
    if (v > n) {
      best = k;
      n = v;
    }
  }
  return best;
}

/**
 * The routes a call could match at all, found through indexes instead of
 * trying every route. A match needs one position (from the end) where both
 * hold the same literal, with only wildcards in the route where the call has
 * literals nearer the end. So a route has the call's nearest literal where it
 * stands; or a wildcard there and the call's next literal at its place; or
 * wildcards at both and a later literal (few routes have two wildcards).
 * @param {FullRoute[]} routes
 */
export function routeIndex(routes) {
  /** @typedef {{ r: FullRoute, segs: string[] }} Entry */
  /** @type {Map<string, Entry[]>} */
  const index = new Map();
  const put = (/** @type {string} */ k, /** @type {Entry} */ e) => {
    const list = index.get(k);
    if (list) list.push(e);
    else index.set(k, [e]);
  };
  const at = (/** @type {string[]} */ segs, /** @type {number} */ p) => segs[segs.length - 1 - p];
  for (const r of routes) {
    const segs = segments(r.path);
    const e = { r, segs };
    const n = segs.length;
    for (let p = 0; p < n; p++) {
      if (!isWildSegment(at(segs, p))) {
        put("e" + p + "\0" + at(segs, p).toLowerCase(), e);
        continue;
      }
      for (let q = p + 1; q < n; q++) {
        if (isWildSegment(at(segs, q))) put("w" + p + "\0" + q, e);
        else put("l" + p + "\0" + q + "\0" + at(segs, q).toLowerCase(), e);
      }
    }
  }
  return (/** @type {string[]} */ cs) => {
    /** @type {{ p: number, lit: string }[]} */
    const lits = [];
    for (let p = 0; p < cs.length; p++) if (!isWildSegment(at(cs, p))) lits.push({ p, lit: at(cs, p).toLowerCase() });
    if (!lits.length) return [];
    /** @type {Set<Entry>} */
    const found = new Set(index.get("e" + lits[0].p + "\0" + lits[0].lit) ?? []);
    if (lits.length > 1) for (const e of index.get("l" + lits[0].p + "\0" + lits[1].p + "\0" + lits[1].lit) ?? []) found.add(e);
    let open = lits.length > 2 ? index.get("w" + lits[0].p + "\0" + lits[1].p) ?? [] : [];
    for (let k = 2; k < lits.length && open.length; k++) {
      const { p, lit } = lits[k];
      /** @type {Entry[]} */
      const next = [];
      for (const e of open) {
        if (e.segs.length <= p) continue;
        const seg = at(e.segs, p);
        if (isWildSegment(seg)) next.push(e);
        else if (seg.toLowerCase() === lit) found.add(e);
      }
      open = next;
    }
    return [...found];
  };
}

/** @typedef {{ r: FullRoute, weak: boolean, prefix: string, score: number }} Best */

/**
 * The routes of a call's method and path that fit, in groups of equal score
 * from the highest.
 * @param {FullRoute[]} routes
 */
function rankerOf(routes) {
  const index = routeIndex(routes);
  /**
   * The routes a call path matches at all, with their scores, in the index's
   * order: many calls share a path, and the score depends on the path alone.
   * @type {Map<string, { r: FullRoute, s: { score: number, weak: boolean, prefix: string } }[]>}
   */
  const scored = new Map();
  const matching = (/** @type {string} */ callPath) => {
    let list = scored.get(callPath);
    if (list) return list;
    const cs = segments(callPath);
    list = [];
    for (const { r, segs } of index(cs)) {
      const s = scoreMatch(cs, segs);
      if (s) list.push({ r, s });
    }
    scored.set(callPath, list);
    return list;
  };
  /**
   * The routes of a method and path that fit, by score from the highest,
   * ties in the index's order: calls of one method and path share them, and
   * only a call's own file is left out afterwards.
   * @type {Map<string, Map<string, Best[][]>>}
   */
  const ranked = new Map();
  const rankedFor = (/** @type {string | null} */ method, /** @type {string} */ callPath) => {
    // No method and an empty one fit the same routes.
    let byPath = ranked.get(method || "");
    if (!byPath) ranked.set(method || "", (byPath = new Map()));
    let groups = byPath.get(callPath);
    if (groups) return groups;
    /** @type {Map<number, Best[]>} */
    const byScore = new Map();
    for (const { r, s } of matching(callPath)) {
      if (!methodFits(method, r.method)) continue;
      const group = byScore.get(s.score);
      const b = { r, ...s };
      if (group) group.push(b);
      else byScore.set(s.score, [b]);
    }
    groups = [...byScore].sort((a, b) => b[0] - a[0]).map(([, g]) => g);
    byPath.set(callPath, groups);
    return groups;
  };
  return rankedFor;
}

/**
 * The best routes of every call, by the score; a call whose best match is not
 * weak and lies in one file teaches its file and folder the route's unmatched
 * prefix.
 * @param {LinkedFile[]} files @param {FullRoute[]} routes
 */
function candidates(files, routes) {
  const rankedFor = rankerOf(routes);
  /** @type {{ file: LinkedFile, call: import("./extract.mjs").Call, best: Best[] }[]} */
  const found = [];
  /** @type {Map<string, Map<string, number>>} */
  const learned = new Map();
  const learn = (/** @type {string} */ key, /** @type {string} */ prefix) => {
    const m = learned.get(key) ?? new Map();
    m.set(prefix, (m.get(prefix) ?? 0) + 1);
    learned.set(key, m);
  };
  /** The files of the shared lists, counted once. @type {Map<Best[], number>} */
  const filesOf = new Map();
  const fileCount = (/** @type {Best[]} */ best) => {
    let n = filesOf.get(best);
    if (n === undefined) {
      n = fileCountOf(best);
      if (best.length > 1) filesOf.set(best, n);
    }
    return n;
  };
  for (const f of files) {
    // The keys a file's calls teach, made once for all of them.
    /** @type {[string, string] | null} */
    let keys = null;
    for (const call of f.x?.calls ?? []) {
      /** @type {Best[]} */
      let best = [];
      for (const group of rankedFor(call.method, call.path)) {
        // The shared list stays shared unless the call's own file is in it.
        best = group.some((b) => b.r.file === f.path) ? group.filter((b) => b.r.file !== f.path) : group;
        if (best.length) break;
      }
      if (!best.length) continue;
      found.push({ file: f, call, best });
      if (best[0].weak || !best[0].prefix) continue;
      if (fileCount(best) === 1) {
        keys ??= ["f:" + f.path, "d:" + posix.dirname(f.path)];
        learn(keys[0], best[0].prefix);
        learn(keys[1], best[0].prefix);
      }
    }
  }
  return { found, learned };
}

/**
 * The files of a list of routes, counted without a set while they are one
 * file (most often): every call's best routes are counted up to three times.
 * @param {Best[]} best
 */
function fileCountOf(best) {
  for (let i = 1; i < best.length; i++) if (best[i].r.file !== best[0].r.file) return new Set(best.map((b) => b.r.file)).size;
  return Math.min(best.length, 1);
}

/** CALL only meets CALL; a known method must equal the route's unless the route is ANY. */
function methodFits(/** @type {string | null} */ call, /** @type {string} */ route) {
  if ((call === "CALL") !== (route === "CALL")) return false;
  return !call || call === "CALL" || route === "ANY" || call === route;
}

/**
 * HTTP links from calls to routes, with the weak rule, the learned prefixes,
 * the GET/ANY rule and calls matching more than three files dropped; unique
 * per (from, to, method, path).
 * @param {LinkedFile[]} files @param {FullRoute[]} routes
 * @returns {HttpLink[]}
 */
export function matchCalls(files, routes) {
  const { found, learned } = candidates(files, routes);
  /** @type {HttpLink[]} */
  const links = [];
  // A route stands for its (file, method, path), numbered once; the links
  // already made are kept per calling file as those numbers.
  /** @type {Map<FullRoute, number>} */
  const routeIds = new Map();
  /** @type {Map<string, number>} */
  const byKey = new Map();
  const idOf = (/** @type {FullRoute} */ r) => {
    let id = routeIds.get(r);
    if (id === undefined) {
      const key = r.file + "\0" + r.method + "\0" + r.path;
      id = byKey.get(key);
      if (id === undefined) byKey.set(key, (id = byKey.size));
      routeIds.set(r, id);
    }
    return id;
  };
  /** @type {Map<string, Set<number>>} */
  const seenBy = new Map();
  /** The calling file's prefixes and links, the same for its calls (which come together). */
  /** @type {string | null} */
  let current = null;
  let filePrefix = null;
  let dirPrefix = null;
  /** @type {Set<number>} */
  let seen = new Set();
  for (const { file, call, best: all } of found) {
    if (file.path !== current) {
      current = file.path;
      filePrefix = mostFrequent(learned.get("f:" + file.path));
      dirPrefix = mostFrequent(learned.get("d:" + posix.dirname(file.path)));
      seen = seenBy.get(current) ?? new Set();
      seenBy.set(current, seen);
    }
    let best = all;
    if (best[0].weak) best = best.filter((b) => filePrefix !== null && b.prefix === filePrefix);
    if (!call.method && best.some((b) => b.r.method === "GET") && best.some((b) => b.r.method !== "GET" && b.r.method !== "ANY")) {
      best = best.filter((b) => b.r.method === "GET" || b.r.method === "ANY");
    }
    if (fileCountOf(best) > 1) {
      for (const p of [filePrefix, dirPrefix]) {
        if (p === null) continue;
        const narrowed = best.filter((b) => b.prefix === p);
        if (narrowed.length) {
          best = narrowed;
          break;
        }
      }
    }
    if (fileCountOf(best) > MAX_MATCH_FILES) continue;
    for (const { r } of best) {
      const id = idOf(r);
      if (seen.has(id)) continue;
      seen.add(id);
      links.push({ from: file.path, to: r.file, method: r.method, path: r.path, call: call.path, line: call.line, routeLine: r.line });
    }
  }
  return links;
}
