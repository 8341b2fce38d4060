// @ts-check
// Look-ups over a map's model, shared by the page, the map server and
// query.mjs. A plain script (no imports or exports): the page inlines it,
// query.mjs carries it above its command-line part, and the server evaluates
// that part of query.mjs. Ids: "n:<node>", "f:<path>", "r:<route index>",
// "s:<path>#<symbol index>"; a bare file path, node id or "METHOD /path" is
// accepted too.
/* eslint-disable no-var */
/** @param {any} graph */
function createGraphQuery(graph) {
  "use strict";
  var G = graph || {};
  var nodeList = G.nodes || [], fileList = G.files || [], routes = G.routes || [], links = G.links || [];
  var nodes = new Map(nodeList.map(function (/** @type {any} */ n) { return [n.id, n]; }));
  var files = new Map(fileList.map(function (/** @type {any} */ f) { return [f.p, f]; }));
  /** @type {Map<string, any[]>} */
  var children = new Map();
  nodeList.forEach(function (/** @type {any} */ n) { var k = n.parent || ""; if (!children.has(k)) children.set(k, []); /** @type {any[]} */ (children.get(k)).push(n); });
  /** @type {Map<string, any[]>} */
  var filesOf = new Map();
  fileList.forEach(function (/** @type {any} */ f) { if (!filesOf.has(f.n)) filesOf.set(f.n, []); /** @type {any[]} */ (filesOf.get(f.n)).push(f); });
  /** @type {Map<string, number[]>} */
  var routesOf = new Map();
  routes.forEach(function (/** @type {any} */ r, /** @type {number} */ i) { if (!routesOf.has(r.f)) routesOf.set(r.f, []); /** @type {number[]} */ (routesOf.get(r.f)).push(i); });
  var UNKNOWN = function (/** @type {unknown} */ id) { return new Error('Unknown id "' + id + '". Use find first; ids look like n:api, f:src/app.ts, r:12, s:src/app.ts#3.'); };
  var FILLER = new Set("how does do the a an is are where what which who when of to for in on and or we my it its work works working this that with from by be can i me our".split(" "));
  var WEIGHT = { module: 4, file: 3, endpoint: 3, symbol: 1 };

  /** The canonical id of anything the map knows, or null. @param {unknown} raw */
  function norm(raw) {
    if (typeof raw !== "string") return null;
    var id = raw.trim();
    if (id.indexOf("n:") === 0) return nodes.has(id.slice(2)) ? id : null;
    if (id.indexOf("f:") === 0) return files.has(id.slice(2)) ? id : null;
    if (/^r:\d+$/.test(id)) return Number(id.slice(2)) < routes.length ? id : null;
    if (id.indexOf("s:") === 0) {
      var at = id.lastIndexOf("#"), f = at > 2 ? files.get(id.slice(2, at)) : null, k = id.slice(at + 1);
      return f && /^\d+$/.test(k) && f.s && f.s[Number(k)] ? id : null;
    }
    if (nodes.has(id)) return "n:" + id;
    if (files.has(id.replace(/^\.\//, ""))) return "f:" + id.replace(/^\.\//, "");
    var m = /^([A-Za-z]+)\s+(\/\S*)$/.exec(id);
    if (m) for (var i = 0; i < routes.length; i++) if (routes[i].m === m[1].toUpperCase() && routes[i].p === m[2]) return "r:" + i;
    return null;
  }
  /** @param {string} id */
  function need(id) { var k = norm(id); if (!k) throw UNKNOWN(id); return k; }
  function kindOf(/** @type {string} */ id) { return id[0] === "n" ? "module" : id[0] === "f" ? "file" : id[0] === "r" ? "endpoint" : "symbol"; }
  /** The short form of an item: id, kind, name, path and description. @param {unknown} raw */
  function brief(raw) {
    var id = norm(raw);
    if (!id) return null;
    var rest = id.slice(2);
    if (id[0] === "n") { var n = nodes.get(rest); return { id: id, kind: "module", name: n.label || n.id, path: (n.paths || []).join(" "), text: n.summary || "" }; }
    if (id[0] === "f") { var f = files.get(rest); return { id: id, kind: "file", name: f.name || f.p, path: f.p, text: f.d || "" }; }
    if (id[0] === "r") { var r = routes[Number(rest)]; return { id: id, kind: "endpoint", name: r.name || r.m + " " + r.p, path: r.m + " " + r.p, text: r.d || "" }; }
    var at = id.lastIndexOf("#"), sf = files.get(id.slice(2, at)), s = sf.s[Number(id.slice(at + 1))];
    return { id: id, kind: "symbol", name: s[0], path: sf.p, text: s[4] || "" };
  }
  /** Every item, with its kind. */
  function everything() {
    /** @type {string[]} */
    var out = [];
    nodeList.forEach(function (/** @type {any} */ n) { out.push("n:" + n.id); });
    fileList.forEach(function (/** @type {any} */ f) { out.push("f:" + f.p); });
    routes.forEach(function (/** @type {any} */ _r, /** @type {number} */ i) { out.push("r:" + i); });
    fileList.forEach(function (/** @type {any} */ f) { (f.s || []).forEach(function (/** @type {any} */ _s, /** @type {number} */ i) { out.push("s:" + f.p + "#" + i); }); });
    return out;
  }
  /** @param {unknown} words @param {string | null} [kind] @param {number} [limit] */
  function find(words, kind, limit) {
    var all = String(words == null ? "" : words).toLowerCase().split(/[^\p{L}\p{N}_./:-]+/u).filter(Boolean);
    var ws = all.filter(function (w) { return !FILLER.has(w); });
    if (!ws.length) ws = all;
    var max = Math.max(1, Math.min(Number(limit) > 0 ? Math.floor(Number(limit)) : 15, 40));
    if (!ws.length) return [];
    var scored = [];
    var ids = everything();
    for (var i = 0; i < ids.length; i++) {
      var b = /** @type {any} */ (brief(ids[i]));
      if (kind && b.kind !== kind) continue;
      var name = String(b.name).toLowerCase(), where = String(b.path).toLowerCase(), text = String(b.text).toLowerCase();
      var hits = 0, score = 0;
      for (var j = 0; j < ws.length; j++) {
        var w = ws[j];
        var s = name === w ? 30 : name.indexOf(w) === 0 ? 20 : name.indexOf(w) >= 0 ? 12 : where.indexOf(w) >= 0 ? 7 : text.indexOf(w) >= 0 ? 5 : 0;
        if (s) { hits++; score += s; }
      }
      if (!hits) continue;
      score += 2 * /** @type {any} */ (WEIGHT)[b.kind] - 0.02 * name.length;
      scored.push({ b: b, hits: hits, score: score });
    }
    var full = scored.some(function (x) { return x.hits === ws.length; });
    var need = full ? ws.length : Math.ceil(ws.length / 2);
    return scored.filter(function (x) { return x.hits >= need; })
      .sort(function (x, y) { return y.hits - x.hits || y.score - x.score; })
      .slice(0, max).map(function (x) { return Object.assign({}, x.b, { score: Math.round(x.score * 100) / 100 }); });
  }
  /** Node ids of a node and every node below it. @param {string} id */
  function subtree(id) {
    var out = [id], i = 0;
    while (i < out.length) (children.get(out[i++]) || []).forEach(function (/** @type {any} */ c) { out.push(c.id); });
    return out;
  }
  /** The link ends inside an item: a module's nodes and files, a file, the file of a route or symbol. @param {string} id */
  function ends(id) {
    if (id[0] === "n") {
      /** @type {Set<string>} */
      var set = new Set();
      subtree(id.slice(2)).forEach(function (n) { set.add("n:" + n); (filesOf.get(n) || []).forEach(function (/** @type {any} */ f) { set.add("f:" + f.p); }); });
      return set;
    }
    if (id[0] === "f") return new Set([id]);
    if (id[0] === "r") return new Set(["f:" + routes[Number(id.slice(2))].f]);
    return new Set(["f:" + id.slice(2, id.lastIndexOf("#"))]);
  }
  /** The side of a link as shown: a file, or its module when asked about a module. @param {string} end @param {boolean} byModule */
  function side(end, byModule) {
    if (!byModule || end[0] !== "f") return end;
    var f = files.get(end.slice(2));
    return f && f.n ? "n:" + f.n : end;
  }
  /** Connections of an item, grouped by the other side and kind, heaviest first. @param {string} id @param {number} cap */
  function connections(id, cap) {
    var inside = ends(id), byModule = id[0] === "n";
    /** @type {Record<string, Map<string, any>>} */
    var groups = { uses: new Map(), usedBy: new Map() };
    links.forEach(function (/** @type {any} */ l) {
      var out = inside.has(l.a) && !inside.has(l.b), inn = inside.has(l.b) && !inside.has(l.a);
      if (!out && !inn) return;
      var other = side(out ? l.b : l.a, byModule), key = other + "\0" + l.k, map = groups[out ? "uses" : "usedBy"];
      var g = map.get(key) || { id: other, name: (brief(other) || { name: other }).name, kind: l.k, weight: 0, endpoints: [] };
      g.weight += l.w || 1;
      (l.labels || []).forEach(function (/** @type {string} */ x) { if (g.endpoints.length < 6 && g.endpoints.indexOf(x) < 0) g.endpoints.push(x); });
      map.set(key, g);
    });
    var list = function (/** @type {Map<string, any>} */ m) { return Array.from(m.values()).sort(function (a, b) { return b.weight - a.weight; }).slice(0, cap); };
    return { uses: list(groups.uses), usedBy: list(groups.usedBy) };
  }
  /** Recent-work notes about an item. @param {string} id */
  function recentOf(id) {
    var r = G.recent;
    if (!r || !r.items) return [];
    return r.items.filter(function (/** @type {any} */ it) { return it.id === id; }).map(function (/** @type {any} */ it) {
      var task = (r.tasks || [])[it.task] || {};
      return { task: task.title || "", change: it.change, note: it.note || "" };
    });
  }
  function parentOf(/** @type {string} */ id) {
    var p = id[0] === "n" ? (nodes.get(id.slice(2)) || {}).parent : id[0] === "f" ? (files.get(id.slice(2)) || {}).n : null;
    if (id[0] === "r") p = (files.get(routes[Number(id.slice(2))].f) || {}).n;
    if (id[0] === "s") return brief("f:" + id.slice(2, id.lastIndexOf("#")));
    return p ? brief("n:" + p) : null;
  }
  /** @param {string} raw */
  function show(raw) {
    var id = need(raw), b = /** @type {any} */ (brief(id)), rest = id.slice(2);
    var out = Object.assign({}, b, { parent: parentOf(id), recent: recentOf(id) });
    if (id[0] === "n") {
      var n = nodes.get(rest), own = [];
      subtree(rest).forEach(function (x) { own = own.concat(filesOf.get(x) || []); });
      own.sort(function (x, y) { return (y.loc || 0) - (x.loc || 0); });
      var eps = own.reduce(function (s, f) { return s + (routesOf.get(f.p) || []).length; }, 0);
      return Object.assign(out, { details: n.details || "", nodeKind: n.kind, size: n.stats || null,
        children: (children.get(rest) || []).map(function (/** @type {any} */ c) { return brief("n:" + c.id); }),
        largestFiles: own.slice(0, 12).map(function (f) { return { id: "f:" + f.p, name: f.name || f.p, loc: f.loc || 0 }; }),
        moreFiles: Math.max(0, own.length - 12), endpoints: eps, connections: connections(id, 15) });
    }
    if (id[0] === "f") {
      var f = files.get(rest), mine = routesOf.get(rest) || [], handlers = new Set(mine.map(function (i) { return routes[i].h; }));
      return Object.assign(out, { lines: f.loc || 0, module: f.n ? brief("n:" + f.n) : null, note: f.note || null,
        endpoints: mine.slice(0, 40).map(function (i) { return brief("r:" + i); }),
        exports: (f.s || []).map(function (/** @type {any} */ s, /** @type {number} */ i) { return { id: "s:" + rest + "#" + i, name: s[0], kind: s[1], line: s[2] }; })
          .filter(function (/** @type {any} */ s) { return !handlers.has(s.name); }).slice(0, 30),
        connections: connections(id, 20) });
    }
    if (id[0] === "r") {
      var r = routes[Number(rest)];
      var callers = links.filter(function (/** @type {any} */ l) { return l.b === "f:" + r.f && (l.labels || []).indexOf(r.m + " " + r.p) >= 0; })
        .map(function (/** @type {any} */ l) { return brief(l.a); }).filter(Boolean);
      return Object.assign(out, { method: r.m, route: r.p, handler: r.h || null, line: r.l || null, file: brief("f:" + r.f), callers: callers });
    }
    var at = id.lastIndexOf("#"), sf = files.get(id.slice(2, at)), sym = sf.s[Number(id.slice(at + 1))];
    var importers = links.filter(function (/** @type {any} */ l) { return l.b === "f:" + sf.p && (l.names || []).indexOf(sym[0]) >= 0; })
      .slice(0, 25).map(function (/** @type {any} */ l) { return brief(l.a); }).filter(Boolean);
    return Object.assign(out, { symbolKind: sym[1], line: sym[2], file: brief("f:" + sf.p), importedBy: importers });
  }
  /** Breadth-first over the links from anything inside `from` to anything inside `to`. @param {string} from @param {string} to */
  function path(from, to) {
    var a = need(from), b = need(to), start = ends(a), goal = ends(b);
    /** @type {Map<string, any>} */
    var prev = new Map(), queue = [];
    start.forEach(function (s) { prev.set(s, null); queue.push(s); });
    /** @type {Map<string, any[]>} */
    var out = new Map();
    links.forEach(function (/** @type {any} */ l) { if (!out.has(l.a)) out.set(l.a, []); /** @type {any[]} */ (out.get(l.a)).push(l); });
    for (var i = 0; i < queue.length; i++) {
      var cur = queue[i];
      if (goal.has(cur)) {
        var hops = [];
        for (var x = cur; prev.get(x); x = prev.get(x).a) hops.unshift({ from: brief(prev.get(x).a), to: brief(x), kind: prev.get(x).k });
        if (hops.length <= 15) return { found: true, from: brief(a), to: brief(b), hops: hops };
        break;
      }
      (out.get(cur) || []).forEach(function (l) { if (!prev.has(l.b)) { prev.set(l.b, l); queue.push(l.b); } });
    }
    return { found: false, from: brief(a), to: brief(b), note: "No chain of links of at most 15 hops leads from the first item to the second." };
  }
  function overview() {
    var top = (children.get("") || []).map(function (/** @type {any} */ n) {
      return { id: "n:" + n.id, name: n.label, kind: n.kind, summary: n.summary || "", files: n.stats ? n.stats.files : 0,
        children: (children.get(n.id) || []).map(function (/** @type {any} */ c) { return { id: "n:" + c.id, name: c.label }; }) };
    });
    var r = G.recent;
    return { project: G.project || null, parts: top,
      flows: (G.flows || []).map(function (/** @type {any} */ f) { return { id: f.id, title: f.title, steps: (f.steps || []).length }; }),
      counts: { modules: nodeList.length, files: fileList.length, endpoints: routes.length, links: links.length },
      recent: r && r.tasks ? r.tasks.map(function (/** @type {any} */ t) { return { title: t.title, status: t.status || "" }; }) : [] };
  }
  return { find: find, show: show, path: path, overview: overview, exists: function (/** @type {string} */ id) { return norm(id) !== null; }, brief: brief };
}

// The shapes the agents answer in, as JSON schemas.
createGraphQuery.schemas = (function () {
  var text = function (/** @type {string} */ d) { return { type: "string", description: d }; };
  var ref = function (/** @type {string} */ noteLimit) {
    return { type: "object", properties: { id: text("a map id"), note: text(noteLimit) }, required: ["id", "note"], additionalProperties: false };
  };
  return {
    answer: { type: "object", properties: {
      title: text("at most 6 words"), answer: text("Markdown, about 180 words at most; mention map items inline as [[id]]"),
      items: { type: "array", minItems: 3, maxItems: 14, items: ref("at most 15 words") },
      steps: { type: "array", items: ref("at most 15 words") },
      followups: { type: "array", minItems: 2, maxItems: 3, items: { type: "string" } } },
      required: ["title", "answer", "items"], additionalProperties: false },
    flow: { type: "object", properties: {
      title: text("at most 6 words"), description: text("one or two sentences"),
      steps: { type: "array", minItems: 3, maxItems: 9, items: ref("at most 18 words") } },
      required: ["title", "steps"], additionalProperties: false },
    change: { type: "object", properties: {
      title: text("2 to 6 words"), summary: text("Markdown, about 150 words"),
      plan: text("the complete updated plan.json, as JSON text"), architecture: text("the complete updated architecture.json, as JSON text"),
      changes: { type: "array", items: { type: "object", properties: { ref: text("a planned file, endpoint or node"), change: { type: "string", enum: ["new", "changed"] }, note: text("what changed") }, required: ["ref", "change", "note"], additionalProperties: false } },
      followups: { type: "array", items: { type: "string" } } },
      required: ["title", "summary", "plan", "architecture", "changes"], additionalProperties: false },
  };
})();

// The instructions for each mode, by the way the agent reaches the map:
// "cli" (the shell runs query.mjs), "vund" (map tools plus read, grep and
// glob) or "app" (the map tools only).
createGraphQuery.instructions = (function () {
  /** @param {string} access */
  var lookups = function (access) {
    if (access === "cli") return "Look things up with the shell: node .tarvo/orvix/query.mjs overview | find \"<words>\" [--kind module|file|endpoint|symbol] | show <id> | path <fromId> <toId>. Read source files with your read and search tools.";
    if (access === "vund") return "Look things up with the tools map_overview, find_items (query, kind), get_item (id) and dependency_path (from, to); read, grep and glob reach the code itself.";
    return "Look things up with the map tools map_overview, find_items, get_item and dependency_path; you cannot read files.";
  };
  /** @param {{ language?: string }} ctx */
  var lang = function (ctx) {
    return "Write every human-readable text in " + (ctx && ctx.language === "en" ? "English" : "Brazilian Portuguese (pt-BR)") + "; keep ids and paths as they are.";
  };
  var cards = "The map has cards of four kinds: modules (ids n:<id>), files (f:<path>), endpoints (r:<index>) and symbols (s:<path>#<index>).";
  /** @param {any} schema */
  var shape = function (schema) { return "Reply with one JSON object only, following this schema: " + JSON.stringify(schema); };
  return {
    /** @param {string} access @param {{ language?: string, blueprint?: boolean }} ctx */
    ask: function (access, ctx) {
      return [
        "You answer a question about a codebase from its Orvix map. " + cards, lookups(access),
        ctx && ctx.blueprint ? "This map is a blueprint: its files do not exist yet. Read .tarvo/orvix/plan.json and the document it came from instead." : "",
        "Use a few lookups, not dozens. Answer in about 180 words at most, mention map items inline as [[id]], list 3 to 14 items with a note of at most 15 words each, add ordered steps when the answer is a sequence, and offer 2 or 3 follow-up questions.",
        "Only use ids that the map gave you.", shape(createGraphQuery.schemas.answer), lang(ctx),
      ].filter(Boolean).join("\n\n");
    },
    /** @param {string} access @param {{ language?: string, blueprint?: boolean }} ctx */
    flow: function (access, ctx) {
      return [
        "You trace a flow through a codebase from its Orvix map. " + cards, lookups(access),
        "Trace what the request names from its trigger to its final effect in 3 to 9 steps, each the most specific item that does the work (an endpoint or a file rather than a module), with a note of at most 18 words.",
        "Use a few lookups, not dozens. Only use ids that the map gave you.", shape(createGraphQuery.schemas.flow), lang(ctx),
      ].join("\n\n");
    },
    /** @param {string} access @param {{ language?: string }} ctx */
    change: function (access, ctx) {
      return [
        "You change the blueprint of an app that is not built yet. " + lookups(access),
        "Read .tarvo/orvix/plan.json (planned files, endpoints, stack, assumptions, questions) and .tarvo/orvix/architecture.json (parts with globs, edges, flows, tour). Return both files complete and updated as JSON text.",
        "Change only what the request needs and keep everything else as it is. Record every new choice you made without being told as an assumption. Remove what only a removed thing used. Settle the open questions the request answers. Never edit files: the map saves your answer.",
        shape(createGraphQuery.schemas.change), lang(ctx),
      ].join("\n\n");
    },
  };
})();
