// @ts-check
// Look-ups over a map's model, shared by the page, the map server and
// query.mjs. A plain script (no imports or exports): the page inlines it,
// query.mjs carries it above its command-line part, and the server evaluates
// that part of query.mjs. Ids: "n:<node>", "f:<path>", "r:<route index>",
// "s:<path>#<symbol index>"; a bare file path, node id or "METHOD /path" is
// accepted too.
/* eslint-disable no-var */
/**
 * The model indexed for look-ups: items by id, children by parent, files by
 * node, routes by file, and the filler words and weights of `find`.
 * @param {any} graph
 */
function gqIndex(graph) {
  var G = graph || {};
  var ix = { G: G, nodeList: G.nodes || [], fileList: G.files || [], routes: G.routes || [], links: G.links || [],
    nodes: new Map(), files: new Map(), children: new Map(), filesOf: new Map(), routesOf: new Map(), out: new Map() };
  /** @param {Map<any, any[]>} m @param {any} k @param {any} v */
  var add = function (m, k, v) { if (!m.has(k)) m.set(k, []); m.get(k).push(v); };
  ix.nodeList.forEach(function (/** @type {any} */ n) { ix.nodes.set(n.id, n); add(ix.children, n.parent || "", n); });
  ix.fileList.forEach(function (/** @type {any} */ f) { ix.files.set(f.p, f); add(ix.filesOf, f.n, f); });
  ix.routes.forEach(function (/** @type {any} */ r, /** @type {number} */ i) { add(ix.routesOf, r.f, i); });
  ix.links.forEach(function (/** @type {any} */ l) { add(ix.out, l.a, l); });
  return ix;
}
var GQ_FILLER = new Set("how does do the a an is are where what which who when of to for in on and or we my it its work works working this that with from by be can i me our".split(" "));
var GQ_WEIGHT = /** @type {Record<string, number>} */ ({ module: 4, file: 3, endpoint: 3, symbol: 1 });
/** @param {unknown} id */
function gqUnknown(id) { return new Error('Unknown id "' + id + '". Use find first; ids look like n:api, f:src/app.ts, r:12, s:src/app.ts#3.'); }

/** The canonical id of anything the map knows, or null. @param {any} ix @param {unknown} raw */
function gqNorm(ix, raw) {
  if (typeof raw !== "string") return null;
  var id = raw.trim();
  if (id.indexOf("n:") === 0) return ix.nodes.has(id.slice(2)) ? id : null;
  if (id.indexOf("f:") === 0) return ix.files.has(id.slice(2)) ? id : null;
  if (/^r:\d+$/.test(id)) return Number(id.slice(2)) < ix.routes.length ? id : null;
  if (id.indexOf("s:") === 0) {
    var at = id.lastIndexOf("#"), f = at > 2 ? ix.files.get(id.slice(2, at)) : null, k = id.slice(at + 1);
    return f && /^\d+$/.test(k) && f.s && f.s[Number(k)] ? id : null;
  }
  if (ix.nodes.has(id)) return "n:" + id;
  if (ix.files.has(id.replace(/^\.\//, ""))) return "f:" + id.replace(/^\.\//, "");
  var m = /^([A-Za-z]+)\s+(\/\S*)$/.exec(id);
  if (m) for (var i = 0; i < ix.routes.length; i++) if (ix.routes[i].m === m[1].toUpperCase() && ix.routes[i].p === m[2]) return "r:" + i;
  return null;
}
/** @param {any} ix @param {string} id */
function gqNeed(ix, id) { var k = gqNorm(ix, id); if (!k) throw gqUnknown(id); return k; }

/** The short form of an item: id, kind, name, path and description. @param {any} ix @param {unknown} raw */
function gqBrief(ix, raw) {
  var id = gqNorm(ix, raw);
  if (!id) return null;
  var rest = id.slice(2);
  if (id[0] === "n") { var n = ix.nodes.get(rest); return { id: id, kind: "module", name: n.label || n.id, path: (n.paths || []).join(" "), text: n.summary || "" }; }
  if (id[0] === "f") { var f = ix.files.get(rest); return { id: id, kind: "file", name: f.name || f.p, path: f.p, text: f.d || "" }; }
  if (id[0] === "r") { var r = ix.routes[Number(rest)]; return { id: id, kind: "endpoint", name: r.name || r.m + " " + r.p, path: r.m + " " + r.p, text: r.d || "" }; }
  var at = id.lastIndexOf("#"), sf = ix.files.get(id.slice(2, at)), s = sf.s[Number(id.slice(at + 1))];
  return { id: id, kind: "symbol", name: s[0], path: sf.p, text: s[4] || "" };
}

/** Every item id: modules, files, endpoints, symbols. @param {any} ix */
function gqEverything(ix) {
  /** @type {string[]} */
  var out = [];
  ix.nodeList.forEach(function (/** @type {any} */ n) { out.push("n:" + n.id); });
  ix.fileList.forEach(function (/** @type {any} */ f) { out.push("f:" + f.p); });
  ix.routes.forEach(function (/** @type {any} */ _r, /** @type {number} */ i) { out.push("r:" + i); });
  ix.fileList.forEach(function (/** @type {any} */ f) { (f.s || []).forEach(function (/** @type {any} */ _s, /** @type {number} */ i) { out.push("s:" + f.p + "#" + i); }); });
  return out;
}

/** One item's words matched and score. @param {any} b @param {string[]} ws */
function gqScore(b, ws) {
  var name = String(b.name).toLowerCase(), where = String(b.path).toLowerCase(), text = String(b.text).toLowerCase();
  var hits = 0, score = 0;
  for (var j = 0; j < ws.length; j++) {
    var w = ws[j];
    var s = name === w ? 30 : name.indexOf(w) === 0 ? 20 : name.indexOf(w) >= 0 ? 12 : where.indexOf(w) >= 0 ? 7 : text.indexOf(w) >= 0 ? 5 : 0;
    if (s) { hits++; score += s; }
  }
  return { b: b, hits: hits, score: hits ? score + 2 * GQ_WEIGHT[b.kind] - 0.02 * name.length : 0 };
}

/** @param {any} ix @param {unknown} words @param {string | null} [kind] @param {number} [limit] */
function gqFind(ix, words, kind, limit) {
  var all = String(words == null ? "" : words).toLowerCase().split(/[^\p{L}\p{N}_./:-]+/u).filter(Boolean);
  var ws = all.filter(function (w) { return !GQ_FILLER.has(w); });
  if (!ws.length) ws = all;
  var max = Math.max(1, Math.min(Number(limit) > 0 ? Math.floor(Number(limit)) : 15, 40));
  if (!ws.length) return [];
  var scored = gqEverything(ix).map(function (id) { return gqBrief(ix, id); })
    .filter(function (b) { return !kind || b.kind === kind; })
    .map(function (b) { return gqScore(b, ws); }).filter(function (x) { return x.hits > 0; });
  var need = scored.some(function (x) { return x.hits === ws.length; }) ? ws.length : Math.ceil(ws.length / 2);
  return scored.filter(function (x) { return x.hits >= need; })
    .sort(function (x, y) { return y.hits - x.hits || y.score - x.score; })
    .slice(0, max).map(function (x) { return Object.assign({}, x.b, { score: Math.round(x.score * 100) / 100 }); });
}

/** Node ids of a node and every node below it. @param {any} ix @param {string} id */
function gqSubtree(ix, id) {
  var out = [id], i = 0;
  while (i < out.length) (ix.children.get(out[i++]) || []).forEach(function (/** @type {any} */ c) { out.push(c.id); });
  return out;
}

/** The link ends inside an item: a module's nodes and files, a file, the file of a route or symbol. @param {any} ix @param {string} id */
function gqEnds(ix, id) {
  if (id[0] === "n") {
    /** @type {Set<string>} */
    var set = new Set();
    gqSubtree(ix, id.slice(2)).forEach(function (n) { set.add("n:" + n); (ix.filesOf.get(n) || []).forEach(function (/** @type {any} */ f) { set.add("f:" + f.p); }); });
    return set;
  }
  if (id[0] === "f") return new Set([id]);
  if (id[0] === "r") return new Set(["f:" + ix.routes[Number(id.slice(2))].f]);
  return new Set(["f:" + id.slice(2, id.lastIndexOf("#"))]);
}

/** Connections of an item, grouped by the other side (its module when asked about a module) and kind, heaviest first. @param {any} ix @param {string} id @param {number} cap */
function gqConnections(ix, id, cap) {
  var inside = gqEnds(ix, id), byModule = id[0] === "n";
  var side = function (/** @type {string} */ end) {
    var f = byModule && end[0] === "f" ? ix.files.get(end.slice(2)) : null;
    return f && f.n ? "n:" + f.n : end;
  };
  /** @type {Record<string, Map<string, any>>} */
  var groups = { uses: new Map(), usedBy: new Map() };
  ix.links.forEach(function (/** @type {any} */ l) {
    var out = inside.has(l.a) && !inside.has(l.b), inn = inside.has(l.b) && !inside.has(l.a);
    if (!out && !inn) return;
    var other = side(out ? l.b : l.a), key = other + "\0" + l.k, map = groups[out ? "uses" : "usedBy"];
    var g = map.get(key) || { id: other, name: (gqBrief(ix, other) || { name: other }).name, kind: l.k, weight: 0, endpoints: [] };
    g.weight += l.w || 1;
    (l.labels || []).forEach(function (/** @type {string} */ x) { if (g.endpoints.length < 6 && g.endpoints.indexOf(x) < 0) g.endpoints.push(x); });
    map.set(key, g);
  });
  var list = function (/** @type {Map<string, any>} */ m) { return Array.from(m.values()).sort(function (a, b) { return b.weight - a.weight; }).slice(0, cap); };
  return { uses: list(groups.uses), usedBy: list(groups.usedBy) };
}

/** The parent and the recent-work notes of an item. @param {any} ix @param {string} id */
function gqContext(ix, id) {
  var rest = id.slice(2), p = null;
  if (id[0] === "n") p = (ix.nodes.get(rest) || {}).parent;
  if (id[0] === "f") p = (ix.files.get(rest) || {}).n;
  if (id[0] === "r") p = (ix.files.get(ix.routes[Number(rest)].f) || {}).n;
  var parent = id[0] === "s" ? gqBrief(ix, "f:" + id.slice(2, id.lastIndexOf("#"))) : p ? gqBrief(ix, "n:" + p) : null;
  var r = ix.G.recent;
  var recent = !r || !r.items ? [] : r.items.filter(function (/** @type {any} */ it) { return it.id === id; }).map(function (/** @type {any} */ it) {
    var task = (r.tasks || [])[it.task] || {};
    return { task: task.title || "", change: it.change, note: it.note || "" };
  });
  return { parent: parent, recent: recent };
}

/** A module's details. @param {any} ix @param {string} id */
function gqShowModule(ix, id) {
  var rest = id.slice(2), n = ix.nodes.get(rest), own = /** @type {any[]} */ ([]);
  gqSubtree(ix, rest).forEach(function (x) { own = own.concat(ix.filesOf.get(x) || []); });
  own.sort(function (x, y) { return (y.loc || 0) - (x.loc || 0); });
  return { details: n.details || "", nodeKind: n.kind, size: n.stats || null,
    children: (ix.children.get(rest) || []).map(function (/** @type {any} */ c) { return gqBrief(ix, "n:" + c.id); }),
    largestFiles: own.slice(0, 12).map(function (f) { return { id: "f:" + f.p, name: f.name || f.p, loc: f.loc || 0 }; }),
    moreFiles: Math.max(0, own.length - 12), endpoints: own.reduce(function (s, f) { return s + (ix.routesOf.get(f.p) || []).length; }, 0),
    connections: gqConnections(ix, id, 15) };
}

/** A file's, an endpoint's or a symbol's details. @param {any} ix @param {string} id */
function gqShowOther(ix, id) {
  var rest = id.slice(2);
  if (id[0] === "f") {
    var f = ix.files.get(rest), mine = ix.routesOf.get(rest) || [], handlers = new Set(mine.map(function (/** @type {number} */ i) { return ix.routes[i].h; }));
    return { lines: f.loc || 0, module: f.n ? gqBrief(ix, "n:" + f.n) : null, note: f.note || null,
      endpoints: mine.slice(0, 40).map(function (/** @type {number} */ i) { return gqBrief(ix, "r:" + i); }),
      exports: (f.s || []).map(function (/** @type {any} */ s, /** @type {number} */ i) { return { id: "s:" + rest + "#" + i, name: s[0], kind: s[1], line: s[2] }; })
        .filter(function (/** @type {any} */ s) { return !handlers.has(s.name); }).slice(0, 30),
      connections: gqConnections(ix, id, 20) };
  }
  if (id[0] === "r") {
    var r = ix.routes[Number(rest)];
    var callers = ix.links.filter(function (/** @type {any} */ l) { return l.b === "f:" + r.f && (l.labels || []).indexOf(r.m + " " + r.p) >= 0; })
      .map(function (/** @type {any} */ l) { return gqBrief(ix, l.a); }).filter(Boolean);
    return { method: r.m, route: r.p, handler: r.h || null, line: r.l || null, file: gqBrief(ix, "f:" + r.f), callers: callers };
  }
  var at = id.lastIndexOf("#"), sf = ix.files.get(id.slice(2, at)), sym = sf.s[Number(id.slice(at + 1))];
  var importers = ix.links.filter(function (/** @type {any} */ l) { return l.b === "f:" + sf.p && (l.names || []).indexOf(sym[0]) >= 0; })
    .slice(0, 25).map(function (/** @type {any} */ l) { return gqBrief(ix, l.a); }).filter(Boolean);
  return { symbolKind: sym[1], line: sym[2], file: gqBrief(ix, "f:" + sf.p), importedBy: importers };
}

/** Breadth-first over the links from anything inside `from` to anything inside `to`. @param {any} ix @param {string} from @param {string} to */
function gqPath(ix, from, to) {
  var a = gqNeed(ix, from), b = gqNeed(ix, to), start = gqEnds(ix, a), goal = gqEnds(ix, b);
  /** @type {Map<string, any>} */
  var prev = new Map(), queue = /** @type {string[]} */ ([]);
  start.forEach(function (s) { prev.set(s, null); queue.push(s); });
  for (var i = 0; i < queue.length; i++) {
    var cur = queue[i];
    if (goal.has(cur)) {
      var hops = [];
      for (var x = cur; prev.get(x); x = prev.get(x).a) hops.unshift({ from: gqBrief(ix, prev.get(x).a), to: gqBrief(ix, x), kind: prev.get(x).k });
      if (hops.length <= 15) return { found: true, from: gqBrief(ix, a), to: gqBrief(ix, b), hops: hops };
      break;
    }
    (ix.out.get(cur) || []).forEach(function (/** @type {any} */ l) { if (!prev.has(l.b)) { prev.set(l.b, l); queue.push(l.b); } });
  }
  return { found: false, from: gqBrief(ix, a), to: gqBrief(ix, b), note: "No chain of links of at most 15 hops leads from the first item to the second." };
}

/** The project, the top-level parts with their children, the flows, the counts and the recent work. @param {any} ix */
function gqOverview(ix) {
  var top = (ix.children.get("") || []).map(function (/** @type {any} */ n) {
    return { id: "n:" + n.id, name: n.label, kind: n.kind, summary: n.summary || "", files: n.stats ? n.stats.files : 0,
      children: (ix.children.get(n.id) || []).map(function (/** @type {any} */ c) { return { id: "n:" + c.id, name: c.label }; }) };
  });
  var r = ix.G.recent;
  return { project: ix.G.project || null, parts: top,
    flows: (ix.G.flows || []).map(function (/** @type {any} */ f) { return { id: f.id, title: f.title, steps: (f.steps || []).length }; }),
    counts: { modules: ix.nodeList.length, files: ix.fileList.length, endpoints: ix.routes.length, links: ix.links.length },
    recent: r && r.tasks ? r.tasks.map(function (/** @type {any} */ t) { return { title: t.title, status: t.status || "" }; }) : [] };
}

/** The look-ups over one model. @param {any} graph */
function createGraphQuery(graph) {
  var ix = gqIndex(graph);
  return {
    find: function (/** @type {unknown} */ words, /** @type {string | null} */ kind, /** @type {number} */ limit) { return gqFind(ix, words, kind, limit); },
    show: function (/** @type {string} */ raw) {
      var id = gqNeed(ix, raw);
      return Object.assign({}, gqBrief(ix, id), gqContext(ix, id), id[0] === "n" ? gqShowModule(ix, id) : gqShowOther(ix, id));
    },
    path: function (/** @type {string} */ from, /** @type {string} */ to) { return gqPath(ix, from, to); },
    overview: function () { return gqOverview(ix); },
    exists: function (/** @type {string} */ id) { return gqNorm(ix, id) !== null; },
    brief: function (/** @type {unknown} */ id) { return gqBrief(ix, id); },
  };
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
