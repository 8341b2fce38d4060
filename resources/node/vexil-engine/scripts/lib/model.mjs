// @ts-check
// The model of a map: architecture.json joined with the scan, the
// descriptions, the recent work and the flows asked for from the map. Every
// reference is checked (errors stop the build, warnings are listed), every
// included file gets one part, and the links are attached: imports with the
// names they bring, HTTP calls with the route they reach and the call's line,
// outside packages and hosts, the agent's own edges and a blueprint's links.
import { assignFiles, ancestry, includedFiles } from "./assign.mjs";
import { checkShape, didYouMean } from "./checks.mjs";
import { compileGlob } from "./glob.mjs";
import { fallbackFileName, fallbackRouteName, routeKey } from "./names.mjs";

export const MAX_NAMES = 40;
export const MAX_LABELS = 40;
export const MAX_CALLS = 80;
const UNASSIGNED = {
  pt: ["Sem módulo", "Arquivos que nenhum módulo do mapa assumiu ainda. Eles entram no lugar certo na próxima atualização do Orvix."],
  en: ["Unassigned", "Files no module of the map claims yet. They move to the right place on the next Orvix update."],
};

/**
 * @typedef {{ file: string, message: string }} Problem
 * @typedef {{ a: string, b: string, k: string, w: number, names?: string[], labels?: string[], inferred?: boolean, desc?: string, calls?: [number, number][] }} Link
 * @typedef {{ name: string, rel: string, data?: any, error?: string }} DescriptionFile
 * @typedef {{ scan: any, arch: any, archFile: string, descriptions?: DescriptionFile[], recent?: { data?: any, error?: string } | null,
 *   customFlows?: { data?: any, error?: string } | null, lang?: string }} ModelInput
 */

/** The map language: architecture.json's, else the plan's, else "pt-BR". */
export function mapLanguage(/** @type {any} */ arch, /** @type {any} */ scan) {
  if (arch?.language === "en" || arch?.language === "pt-BR") return { lang: arch.language, from: "architecture" };
  const planned = scan?.blueprint?.language;
  if (planned === "en" || planned === "pt-BR") return { lang: planned, from: "plan" };
  return { lang: "pt-BR", from: "default" };
}

/** Resolves the references the agent and the map server write to graph refs. */
function refResolver(/** @type {any} */ g) {
  const nodes = new Set(g.nodes.map((/** @type {any} */ n) => n.id));
  /** @type {Map<string, any>} */
  const files = new Map(g.files.map((/** @type {any} */ f) => [f.p, f]));
  /** @type {Map<string, number>} */
  const routes = new Map();
  g.routes.forEach((/** @type {any} */ r, /** @type {number} */ i) => {
    if (!routes.has(routeKey(r))) routes.set(routeKey(r), i);
  });
  /** @param {unknown} raw @returns {string | null} */
  return (raw) => {
    if (typeof raw !== "string") return null;
    let ref = raw.trim();
    while (ref.startsWith("./")) ref = ref.slice(2);
    if (ref.startsWith("route:")) ref = ref.slice(6).trim();
    else if (ref.startsWith("file:")) ref = ref.slice(5);
    if (ref.startsWith("n:")) return nodes.has(ref.slice(2)) ? ref : null;
    if (ref.startsWith("f:")) return files.has(ref.slice(2)) ? ref : null;
    if (/^r:\d+$/.test(ref)) return Number(ref.slice(2)) < g.routes.length ? ref : null;
    if (ref.startsWith("sym:") || ref.startsWith("s:")) return symbolRef(files, ref.slice(ref.indexOf(":") + 1));
    if (nodes.has(ref)) return "n:" + ref;
    if (files.has(ref)) return "f:" + ref;
    const m = /^([A-Za-z]+)\s+(\/\S*)$/.exec(ref);
    if (m) {
      const i = routes.get(m[1].toUpperCase() + " " + m[2]);
      if (i !== undefined) return "r:" + i;
    }
    return null;
  };
}

/** "file#name" (or "file#index") to "s:" + file + "#" + symbol index. */
function symbolRef(/** @type {Map<string, any>} */ files, /** @type {string} */ text) {
  const at = text.lastIndexOf("#");
  if (at < 0) return null;
  const f = files.get(text.slice(0, at));
  const want = text.slice(at + 1);
  const list = f?.s ?? [];
  let i = list.findIndex((/** @type {any[]} */ s) => s[0] === want);
  if (i < 0 && /^\d+$/.test(want) && Number(want) < list.length) i = Number(want);
  return i < 0 ? null : "s:" + f.p + "#" + i;
}

/** A node as the graph carries it, stats to be counted. */
function graphNode(/** @type {any} */ n) {
  return {
    id: n.id, parent: n.parent ?? null, label: n.label, kind: n.kind, summary: n.summary ?? "", details: n.details ?? "",
    tags: n.tags ?? [], paths: n.paths ?? [], packages: n.packages ?? [], hosts: n.hosts ?? [],
    stats: { files: 0, loc: 0, langs: /** @type {Record<string, number>} */ ({}), repos: /** @type {string[]} */ ([]) },
  };
}

/** A scan file as the graph carries it; names and descriptions come later. */
function graphFile(/** @type {any} */ f, /** @type {string} */ n) {
  /** @type {Record<string, any>} */
  const out = { p: f.path, n, r: f.repo ?? null, l: f.lang ?? f.category, loc: f.loc ?? 0, name: "", d: "", auto: true };
  if (f.doc) out.doc = f.doc;
  if (f.tooLarge) out.tooLarge = true;
  if (f.h) out.h = f.h;
  if (f.sig) out.sig = f.sig;
  if (f.symbols?.length) {
    out.s = f.symbols.map((/** @type {any} */ s) => (s.doc ? [s.name, s.kind, s.line, s.default ? 1 : 0, s.doc] : [s.name, s.kind, s.line, s.default ? 1 : 0]));
  }
  return out;
}

/** Stats of every file counted for its node and all the node's ancestors. */
function countStats(/** @type {any[]} */ nodes, /** @type {any[]} */ files, /** @type {Map<string, string[]>} */ chains) {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  for (const f of files) {
    for (const id of [f.n, ...(chains.get(f.n) ?? [])]) {
      const s = byId.get(id)?.stats;
      if (!s) continue;
      s.files++;
      s.loc += f.loc;
      s.langs[f.l] = (s.langs[f.l] ?? 0) + f.loc;
      if (f.r !== null && !s.repos.includes(f.r)) s.repos.push(f.r);
    }
  }
}

/**
 * Checks and joins everything into the graph (without health and screens).
 * @param {ModelInput} input
 */
export function buildModel(input) {
  const { scan, arch, archFile } = input;
  /** @type {Problem[]} */
  const errors = checkShape(arch).map((message) => ({ file: archFile, message }));
  /** @type {string[]} */
  const warnings = [];
  if (errors.length) return { errors, warnings, graph: null, info: null };
  const { lang } = mapLanguage(arch, scan);
  const en = lang === "en";
  const files = includedFiles(scan, arch);
  const { owner, ties, unmatched } = assignFiles(arch.nodes, files);
  const chains = ancestry(arch.nodes);
  const nodes = arch.nodes.map(graphNode);
  const gFiles = files.map((/** @type {any} */ f) => graphFile(f, owner.get(f.path) ?? "unassigned"));
  const unassigned = gFiles.filter((f) => f.n === "unassigned").length;
  if (unassigned) {
    const [label, summary] = en ? UNASSIGNED.en : UNASSIGNED.pt;
    nodes.push({ ...graphNode({ id: "unassigned", label, kind: "misc", summary }), kind: "misc" });
  }
  countStats(nodes, gFiles, chains);
  if (ties.count) {
    warnings.push(ties.count + " file(s) matched two sibling nodes equally; the first declared won. Make globs more specific or add an exclude. e.g. " + ties.examples.join("; "));
  }
  for (const u of unmatched) warnings.push('node "' + u.node + '".' + u.field + ' glob "' + u.glob + '" matched no file');
  for (const n of nodes) if (n.kind === "external" && n.stats.files) warnings.push('node "' + n.id + '" is external but owns ' + n.stats.files + " file(s); external nodes normally own none");
  const included = new Set(files.map((/** @type {any} */ f) => f.path));
  for (const e of arch.project.entrypoints ?? []) if (!included.has(e)) warnings.push('project.entrypoints: "' + e + '" is not an included file');
  const routes = graphRoutes(scan, included, lang);
  const graph = { nodes, files: gFiles, routes, links: /** @type {Link[]} */ ([]), flows: /** @type {any[]} */ ([]), tour: /** @type {any[]} */ ([]) };
  const fail = (/** @type {string} */ message, file = archFile) => errors.push({ file, message });
  graph.links = buildLinks({ scan, arch, graph, included, warnings, fail });
  annotate(arch, graph, warnings);
  const resolve = refResolver(graph);
  graph.flows = buildFlows(arch, resolve, warnings, fail);
  addCustomFlows(input.customFlows, graph, resolve, warnings);
  graph.tour = buildTour(arch, resolve, warnings);
  const recent = buildRecent(input.recent, resolve, warnings);
  const described = applyDescriptions(input.descriptions ?? [], graph, scan, lang, warnings, fail);
  return { errors, warnings, graph: { ...graph, recent }, info: { lang, files, unassigned, described, recentMissing: input.recent === null } };
}

/** The scan's routes in included files, with fallback names. */
function graphRoutes(/** @type {any} */ scan, /** @type {Set<string>} */ included, /** @type {string} */ lang) {
  return (scan.routes ?? []).filter((/** @type {any} */ r) => included.has(r.file)).map((/** @type {any} */ r) => {
    /** @type {Record<string, any>} */
    const out = { f: r.file, m: r.method, p: r.path, l: r.line ?? 1, h: r.handler ?? null, name: "", d: "", auto: true };
    if (r.doc) out.doc = r.doc;
    for (const k of ["access", "who", "publicBecause"]) if (typeof r[k] === "string" && r[k]) out[k] = r[k];
    out.name = fallbackRouteName(out, lang);
    return out;
  });
}

/**
 * @param {{ scan: any, arch: any, graph: any, included: Set<string>, warnings: string[], fail: (m: string) => void }} c
 * @returns {Link[]}
 */
function buildLinks(c) {
  /** @type {Map<string, Link>} */
  const links = new Map();
  /** @param {Link} l */
  const add = (l) => {
    if (l.a === l.b) return;
    const key = l.a + "\0" + l.b + "\0" + l.k;
    const had = links.get(key);
    if (!had) return void links.set(key, { ...l });
    had.w += l.w;
    for (const f of /** @type {const} */ (["names", "labels"])) {
      if (l[f]) had[f] = [...new Set([...(had[f] ?? []), ...(l[f] ?? [])])].slice(0, f === "names" ? MAX_NAMES : MAX_LABELS);
    }
    if (l.calls) had.calls = [...(had.calls ?? []), ...l.calls].slice(0, MAX_CALLS);
    if (!l.inferred) delete had.inferred;
    if (l.desc && !had.desc) had.desc = l.desc;
  };
  const inc = c.included;
  for (const e of c.scan.edges ?? []) {
    if (!inc.has(e.from) || !inc.has(e.to)) continue;
    /** @type {Link} */
    const l = { a: "f:" + e.from, b: "f:" + e.to, k: "import", w: e.count ?? 1 };
    if (e.names?.length) l.names = e.names.slice(0, MAX_NAMES);
    add(l);
  }
  /** @type {Map<string, number>} */
  const routeAt = new Map(c.graph.routes.map((/** @type {any} */ r, /** @type {number} */ i) => [r.f + "\0" + r.m + "\0" + r.p, i]));
  for (const h of c.scan.http ?? []) {
    if (!inc.has(h.from) || !inc.has(h.to)) continue;
    const ri = routeAt.get(h.to + "\0" + h.method + "\0" + h.path);
    /** @type {Link} */
    const l = { a: "f:" + h.from, b: "f:" + h.to, k: "http", w: 1, labels: [h.method + " " + h.path], inferred: true };
    if (ri !== undefined) l.calls = [[ri, h.line ?? 0]];
    add(l);
  }
  outsideLinks(c, add);
  for (const nl of c.scan.nodeLinks ?? []) {
    if (!c.graph.nodes.some((/** @type {any} */ n) => n.id === nl.node)) {
      c.fail('plan: "' + nl.from + '" ' + nl.field + ' names node "' + nl.node + '", which architecture.json does not have' + didYouMean(nl.node, c.graph.nodes.map((/** @type {any} */ n) => n.id)));
    } else if (inc.has(nl.from)) add({ a: "f:" + nl.from, b: "n:" + nl.node, k: nl.field === "data" ? "data" : "call", w: 1 });
  }
  agentEdges(c, add);
  return [...links.values()];
}

/** Imports of outside packages and calls to hosts become links to the first node that claims them. */
function outsideLinks(/** @type {any} */ c, /** @type {(l: Link) => void} */ add) {
  const claims = (/** @type {string} */ field) => c.arch.nodes.flatMap((/** @type {any} */ n) => (n[field] ?? []).map((/** @type {string} */ g) => ({
    node: n.id, source: g, glob: compileGlob(field === "hosts" ? g.toLowerCase() : g.includes(":") ? g.slice(g.indexOf(":") + 1) : g),
    eco: field === "packages" && g.includes(":") ? g.slice(0, g.indexOf(":")) : null, used: false,
  })));
  const pkgs = claims("packages");
  const hosts = claims("hosts");
  /** @type {Map<string, any>} */
  const externals = new Map((c.scan.externals ?? []).map((/** @type {any} */ e) => [e.id, e]));
  for (const e of c.scan.extEdges ?? []) {
    if (!c.included.has(e.from)) continue;
    const ext = externals.get(e.pkg) ?? { eco: e.pkg.split(":")[0], name: e.pkg.slice(e.pkg.indexOf(":") + 1) };
    const hit = pkgs.find((/** @type {any} */ p) => (p.eco === null || p.eco === ext.eco) && p.glob.test(ext.name));
    if (!hit) continue;
    hit.used = true;
    add({ a: "f:" + e.from, b: "n:" + hit.node, k: "import", w: e.count ?? 1, names: [ext.name] });
  }
  for (const h of c.scan.hosts ?? []) {
    if (!c.included.has(h.from)) continue;
    const hit = hosts.find((/** @type {any} */ p) => p.glob.test(String(h.host).toLowerCase()));
    if (!hit) continue;
    hit.used = true;
    add({ a: "f:" + h.from, b: "n:" + hit.node, k: "http", w: 1, labels: [h.host] });
  }
  for (const p of pkgs) if (!p.used) c.warnings.push('node "' + p.node + '".packages "' + p.source + '" matched no imported package');
  for (const p of hosts) if (!p.used) c.warnings.push('node "' + p.node + '".hosts "' + p.source + '" matched no called host');
}

/** The agent's `edges`: a node id first, then an included file. */
function agentEdges(/** @type {any} */ c, /** @type {(l: Link) => void} */ add) {
  const ids = c.graph.nodes.map((/** @type {any} */ n) => n.id);
  const known = new Set((c.scan.files ?? []).map((/** @type {any} */ f) => f.path));
  /** @param {string} v @param {string} at */
  const end = (v, at) => {
    if (ids.includes(v)) return "n:" + v;
    const p = v.replace(/^(?:\.\/)+/, "");
    if (c.included.has(p)) return "f:" + p;
    if (known.has(p)) c.fail(at + ' "' + v + '" is a file the map does not include (see include and ignore)');
    else c.fail(at + ' "' + v + '" is neither a node id nor an included file' + didYouMean(v, ids));
    return null;
  };
  (c.arch.edges ?? []).forEach((/** @type {any} */ e, /** @type {number} */ i) => {
    const a = end(e.from, "edges[" + i + "].from");
    const b = end(e.to, "edges[" + i + "].to");
    if (!a || !b) return;
    /** @type {Link} */
    const l = { a, b, k: e.kind ?? "call", w: 1 };
    if (e.label) l.labels = [e.label];
    if (e.description) l.desc = e.description;
    add(l);
  });
}

/** Annotations pinned to files: a note and tags. */
function annotate(/** @type {any} */ arch, /** @type {any} */ graph, /** @type {string[]} */ warnings) {
  const files = new Map(graph.files.map((/** @type {any} */ f) => [f.p, f]));
  for (const a of arch.annotations ?? []) {
    const f = files.get(String(a.path).replace(/^(?:\.\/)+/, ""));
    if (!f) {
      warnings.push('annotations: "' + a.path + '" is not an included file');
      continue;
    }
    f.note = a.note.trim();
    if (a.tags?.length) f.tags = a.tags;
  }
}

/** The agent's flows: each step resolves, or the flow is an error when fewer than 2 do. */
function buildFlows(/** @type {any} */ arch, /** @type {(r: unknown) => string | null} */ resolve, /** @type {string[]} */ warnings, /** @type {(m: string) => void} */ fail) {
  /** @type {any[]} */
  const flows = [];
  for (const f of arch.flows ?? []) {
    const steps = [];
    for (const s of f.steps) {
      const ref = resolve(s.node);
      if (ref) steps.push({ ref, note: typeof s.note === "string" ? s.note : "" });
      else warnings.push('flow "' + f.id + '": step "' + s.node + '" is neither a node id nor an included file; left out');
    }
    if (steps.length < 2) fail('flow "' + f.id + '" needs at least 2 steps that resolve (' + steps.length + " do)");
    else flows.push({ id: f.id, title: f.title, description: typeof f.description === "string" ? f.description : "", steps });
  }
  return flows;
}

/** Flows asked for from the map: kept when their id is new and at least 2 steps still resolve. */
function addCustomFlows(/** @type {any} */ file, /** @type {any} */ graph, /** @type {(r: unknown) => string | null} */ resolve, /** @type {string[]} */ warnings) {
  if (!file) return;
  if (file.error) return void warnings.push(file.error);
  const list = Array.isArray(file.data?.flows) ? file.data.flows : [];
  let dropped = 0;
  let gone = 0;
  const ids = new Set(graph.flows.map((/** @type {any} */ f) => f.id));
  for (const f of list) {
    if (!f || typeof f.id !== "string" || ids.has(f.id) || !Array.isArray(f.steps)) continue;
    const steps = [];
    for (const s of f.steps) {
      const ref = resolve(s?.ref);
      if (ref) steps.push({ ref, note: typeof s.note === "string" ? s.note : "" });
      else dropped++;
    }
    if (steps.length < 2) {
      gone++;
      continue;
    }
    ids.add(f.id);
    graph.flows.push({ id: f.id, title: typeof f.title === "string" ? f.title : f.id, description: typeof f.description === "string" ? f.description : "", steps, custom: true });
  }
  if (dropped) warnings.push(dropped + " step(s) of flows saved from the map no longer resolve and were left out" + (gone ? "; " + gone + " flow(s) kept fewer than 2 steps and were dropped" : ""));
}

function buildTour(/** @type {any} */ arch, /** @type {(r: unknown) => string | null} */ resolve, /** @type {string[]} */ warnings) {
  const tour = [];
  for (const s of arch.tour ?? []) {
    const ref = resolve(s.node);
    if (!ref) {
      warnings.push('tour: stop "' + s.node + '" is neither a node id nor an included file; left out');
      continue;
    }
    tour.push({ ref, title: typeof s.title === "string" ? s.title : "", note: typeof s.note === "string" ? s.note : "" });
  }
  return tour;
}

/** Recent work: refs resolved to cards; unknown refs left out with one warning. */
function buildRecent(/** @type {any} */ file, /** @type {(r: unknown) => string | null} */ resolve, /** @type {string[]} */ warnings) {
  if (!file) return undefined;
  if (file.error) return void warnings.push(file.error);
  const data = file.data;
  if (!data || !Array.isArray(data.tasks)) return void warnings.push('recent-work.json needs "tasks" (a list); ignored');
  /** @type {any[]} */
  const tasks = [];
  /** @type {any[]} */
  const items = [];
  /** @type {string[]} */
  const unknown = [];
  for (const t of data.tasks) {
    if (!t || typeof t.title !== "string" || !t.title.trim()) {
      warnings.push("recent-work.json: a task without a title was left out");
      continue;
    }
    const task = tasks.length;
    tasks.push({ title: t.title, request: str(t.request), summary: str(t.summary), status: str(t.status) });
    for (const it of Array.isArray(t.items) ? t.items : []) {
      const ref = resolve(it?.ref);
      if (!ref) {
        unknown.push(String(it?.ref));
        continue;
      }
      items.push({ id: ref, task, change: it.change === "new" ? "new" : "changed", note: str(it.note) });
    }
  }
  if (unknown.length) warnings.push("recent-work.json: " + unknown.length + " ref(s) match no card and were left out: " + unknown.slice(0, 5).join(", "));
  if (!items.length) return undefined;
  return { updatedAt: typeof data.updatedAt === "string" ? data.updatedAt : null, tasks, items };
}

const str = (/** @type {unknown} */ v) => (typeof v === "string" ? v : "");

/**
 * Names and descriptions: every descriptions file in name order, checked
 * against the scan; stale entries counted; fallback names for the rest.
 */
function applyDescriptions(/** @type {DescriptionFile[]} */ docs, /** @type {any} */ graph, /** @type {any} */ scan, /** @type {string} */ lang, /** @type {string[]} */ warnings, /** @type {(m: string, file?: string) => void} */ fail) {
  /** @type {Map<string, any>} */
  const fileEntries = new Map();
  /** @type {Map<string, any>} */
  const routeEntries = new Map();
  const files = new Map(graph.files.map((/** @type {any} */ f) => [f.p, f]));
  const routeKeys = new Set(graph.routes.map(routeKey));
  /** @type {string[]} */
  const staleFiles = [];
  let staleRoutes = 0;
  for (const doc of [...docs].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
    if (doc.error) {
      fail(doc.error, doc.rel);
      continue;
    }
    const d = doc.data;
    if (typeof d !== "object" || d === null || Array.isArray(d)) {
      fail("must hold one JSON object with files and routes", doc.rel);
      continue;
    }
    for (const [section, target] of /** @type {[string, Map<string, any>][]} */ ([["files", fileEntries], ["routes", routeEntries]])) {
      if (d[section] === undefined) continue;
      if (typeof d[section] !== "object" || d[section] === null || Array.isArray(d[section])) {
        fail(section + " must be an object", doc.rel);
        continue;
      }
      for (const [key, entry] of Object.entries(d[section])) {
        const bad = entryProblem(entry);
        if (bad) {
          fail(section + '["' + key + '"] ' + bad, doc.rel);
          continue;
        }
        const k = section === "routes" ? normaliseRouteKey(key) : key.replace(/^(?:\.\/)+/, "");
        if (section === "files" && !files.has(k)) staleFiles.push(key);
        else if (section === "routes" && !routeKeys.has(k)) staleRoutes++;
        else target.set(k, entry);
      }
    }
  }
  if (staleFiles.length) warnings.push(staleFiles.length + " described file(s) no longer exist or aren't included (e.g. " + staleFiles.slice(0, 3).join(", ") + "). Remove them from descriptions/.");
  if (staleRoutes) warnings.push(staleRoutes + " described route(s) no longer match a route in the scan; remove or re-key them.");
  const planned = new Map((scan.files ?? []).filter((/** @type {any} */ f) => f.planned).map((/** @type {any} */ f) => [f.path, f.planned]));
  const plannedRoutes = new Map((scan.routes ?? []).filter((/** @type {any} */ r) => r.name || r.description).map((/** @type {any} */ r) => [routeKey(r), r]));
  for (const f of graph.files) describe(f, fileEntries.get(f.p) ?? planned.get(f.p), fallbackFileName(f.p, lang));
  for (const r of graph.routes) describe(r, routeEntries.get(routeKey(r)) ?? plannedRoutes.get(routeKey(r)), r.name);
  return counts(graph);
}

const normaliseRouteKey = (/** @type {string} */ k) => {
  const m = /^\s*([A-Za-z]+)\s+(\S+)\s*$/.exec(k);
  return m ? m[1].toUpperCase() + " " + m[2] : k.trim();
};

/** Why a description entry is invalid, or "". */
function entryProblem(/** @type {unknown} */ entry) {
  if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return "must be an object with name and description";
  const e = /** @type {Record<string, unknown>} */ (entry);
  for (const f of ["name", "description", "review"]) if (e[f] !== undefined && e[f] !== null && typeof e[f] !== "string") return "." + f + " must be a text";
  return "";
}

/** Applies an entry (trimmed) or the fallback name. */
function describe(/** @type {any} */ item, /** @type {any} */ entry, /** @type {string} */ fallback) {
  const name = typeof entry?.name === "string" ? entry.name.trim() : "";
  const d = typeof entry?.description === "string" ? entry.description.trim() : "";
  item.name = name || fallback;
  item.d = d;
  item.auto = !d;
  if (typeof entry?.review === "string" && entry.review.trim()) item.review = entry.review.trim();
}

function counts(/** @type {any} */ graph) {
  const real = graph.nodes.filter((/** @type {any} */ n) => n.id !== "unassigned");
  return {
    files: [graph.files.filter((/** @type {any} */ f) => !f.auto).length, graph.files.length],
    routes: [graph.routes.filter((/** @type {any} */ r) => !r.auto).length, graph.routes.length],
    modules: [real.filter((/** @type {any} */ n) => n.summary.trim()).length, real.length],
    review: [...graph.files, ...graph.routes].filter((x) => x.review).length,
    noSummary: real.filter((/** @type {any} */ n) => !n.summary.trim()).map((/** @type {any} */ n) => n.id),
  };
}
