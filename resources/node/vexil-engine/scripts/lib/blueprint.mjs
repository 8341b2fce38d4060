// @ts-check
// Blueprints: maps of a planned system drawn from plan.json instead of code.
// `planToScan` turns the plan into a scan that the build reads like any
// other (planned files of 0 lines, their uses as imports, their calls matched
// only to the exact planned endpoint, links to service and data nodes); the
// design review stands in a blueprint's health panel: endpoints planned as
// public that change data, endpoints whose access the plan leaves open, the
// plan's open questions, endpoints nothing calls and planned files connected
// to nothing.
import { classify } from "./common.mjs";
import { MAX_ISSUES, sortIssues } from "./health.mjs";

/**
 * @typedef {import("./health.mjs").Issue} Issue
 * @typedef {import("./health.mjs").Health} Health
 */

const QUIET_ACCESS = new Set(["webhook", "internal", "public"]);

/** The route index a "METHOD /path" names in the graph, or -1. */
function routeByKey(/** @type {any[]} */ routes, /** @type {string} */ key) {
  const m = /^\s*([A-Za-z]+)\s+(\/\S*)\s*$/.exec(key);
  if (!m) return -1;
  return routes.findIndex((r) => r.m === m[1].toUpperCase() && r.p === m[2]);
}

/**
 * @param {{ id: string, kind: string, severity: "high" | "medium" | "low", title: string, detail: string,
 *   items: string[], change: string }} i
 * @returns {Issue}
 */
function planIssue(i) {
  return { id: i.id, kind: i.kind, severity: i.severity, title: i.title, detail: i.detail, items: [...new Set(i.items)].slice(0, 24), notes: {}, locations: [], fix: "", change: i.change };
}

/** Refs a question is about: node ids, planned file paths or "METHOD /path". */
function aboutRefs(/** @type {any} */ graph, /** @type {unknown} */ about) {
  const nodes = new Set((graph.nodes ?? []).map((/** @type {any} */ n) => n.id));
  const files = new Set((graph.files ?? []).map((/** @type {any} */ f) => f.p));
  /** @type {string[]} */
  const refs = [];
  for (const a of Array.isArray(about) ? about : about ? [about] : []) {
    if (typeof a !== "string") continue;
    if (nodes.has(a)) refs.push("n:" + a);
    else if (files.has(a)) refs.push("f:" + a);
    else {
      const i = routeByKey(graph.routes ?? [], a);
      if (i >= 0) refs.push("r:" + i);
    }
  }
  return refs;
}

/**
 * The design review of a blueprint, in the map language: the summary counts
 * every issue found, the list keeps the first 40.
 * @param {{ graph?: any, scan?: any, lang?: string }} input
 * @returns {Health}
 */
export function buildPlanHealth(input) {
  const en = input.lang === "en";
  const t = (/** @type {string} */ pt, /** @type {string} */ e) => (en ? e : pt);
  const graph = input.graph ?? {};
  const routes = graph.routes ?? [];
  /** @type {Issue[]} */
  const issues = [];
  /** @type {(keep: (r: any) => boolean) => number[]} */
  const idx = (keep) => routes.map((/** @type {any} */ r, /** @type {number} */ i) => (keep(r) ? i : -1)).filter((/** @type {number} */ i) => i >= 0);
  const keys = (/** @type {number[]} */ list) => list.map((i) => routes[i].m + " " + routes[i].p).join(", ");

  const openWrites = idx((r) => r.access === "public" && r.m !== "GET" && r.m !== "ANY" && !r.publicBecause);
  if (openWrites.length) {
    issues.push(planIssue({
      id: "plan-open-writes", kind: "unprotected-endpoint", severity: "medium",
      title: openWrites.length === 1 ? t("Qualquer pessoa poderia alterar dados por um endpoint planejado", "Anyone could change data through one planned endpoint")
        : t("Qualquer pessoa poderia alterar dados por " + openWrites.length + " endpoints planejados", "Anyone could change data through " + openWrites.length + " planned endpoints"),
      detail: t("O plano deixa estes endpoints públicos, eles alteram dados e o plano não diz por quê.", "The plan makes these endpoints public, they change data, and the plan doesn’t say why."),
      items: openWrites.map((i) => "r:" + i),
      change: t("Para " + keys(openWrites) + ": exija login ou explique em publicBecause por que precisam ser públicos.", "For " + keys(openWrites) + ": require a login or explain in publicBecause why they must be public."),
    }));
  }
  const noAccess = idx((r) => !r.access);
  if (noAccess.length) {
    issues.push(planIssue({
      id: "plan-no-access", kind: "unprotected-endpoint", severity: "medium",
      title: noAccess.length === 1 ? t("O plano não diz quem pode usar um endpoint", "The plan doesn’t say who may use one endpoint")
        : t("O plano não diz quem pode usar " + noAccess.length + " endpoints", "The plan doesn’t say who may use " + noAccess.length + " endpoints"),
      detail: t("Sem dizer quem pode usar cada endpoint, quem construir pode deixá-lo aberto.", "Without saying who may use each endpoint, whoever builds it may leave it open."),
      items: noAccess.map((i) => "r:" + i),
      change: t("Defina access (public, signed-in, team, webhook ou internal) para " + keys(noAccess) + ".", "Set access (public, signed-in, team, webhook or internal) for " + keys(noAccess) + "."),
    }));
  }
  issues.push(...questionIssues(input, t));
  issues.push(...looseIssues(graph, routes, t, keys));
  const sorted = sortIssues(issues);
  const summary = { high: 0, medium: 0, low: 0 };
  for (const i of sorted) summary[i.severity]++;
  return { summary, issues: sorted.slice(0, MAX_ISSUES), review: true };
}

/** @param {{ graph?: any, scan?: any }} input @param {(pt: string, en: string) => string} t */
function questionIssues(input, t) {
  const raw = input.scan?.blueprint?.questions ?? input.graph?.meta?.blueprint?.questions ?? [];
  /** @type {Issue[]} */
  const out = [];
  (Array.isArray(raw) ? raw : []).forEach((/** @type {any} */ q, /** @type {number} */ k) => {
    const text = typeof q === "string" ? q : typeof q?.question === "string" ? q.question : "";
    if (!text.trim()) return;
    out.push(planIssue({
      id: "plan-question:" + (k + 1), kind: "question", severity: "medium", title: text.trim(),
      detail: t("Uma pergunta que o plano deixou em aberto.", "A question the plan left open."),
      items: aboutRefs(input.graph ?? {}, typeof q === "object" ? q?.about : undefined),
      change: t("Pergunta em aberto: \"" + text.trim() + "\" Minha resposta: ", "Open question: \"" + text.trim() + "\" My answer: "),
    }));
  });
  return out;
}

/**
 * Endpoints no planned file calls (other than webhook, internal and public
 * ones) and planned files with no link, screen or route.
 * @param {any} graph @param {any[]} routes @param {(pt: string, en: string) => string} t @param {(l: number[]) => string} keys
 */
function looseIssues(graph, routes, t, keys) {
  /** @type {Issue[]} */
  const out = [];
  const called = new Set();
  const linked = new Set();
  for (const l of graph.links ?? []) {
    for (const c of l.calls ?? []) called.add(c[0]);
    for (const end of [l.a, l.b]) if (typeof end === "string" && end.startsWith("f:")) linked.add(end.slice(2));
  }
  const unused = routes.map((r, i) => (!called.has(i) && !QUIET_ACCESS.has(r.access) ? i : -1)).filter((i) => i >= 0);
  if (unused.length) {
    out.push(planIssue({
      id: "plan-unused-endpoints", kind: "unused-file", severity: "low",
      title: unused.length === 1 ? t("Nada no plano usa um endpoint", "Nothing in the plan uses one endpoint")
        : t("Nada no plano usa " + unused.length + " endpoints", "Nothing in the plan uses " + unused.length + " endpoints"),
      detail: t("Nenhum arquivo planejado chama estes endpoints.", "No planned file calls these endpoints."),
      items: unused.map((i) => "r:" + i),
      change: t("Diga qual arquivo chama " + keys(unused) + ", ou tire-os do plano.", "Say which file calls " + keys(unused) + ", or remove them from the plan."),
    }));
  }
  const screens = new Set();
  for (const s of graph.screens ?? []) {
    for (const f of [s.file, s.f, ...(s.files ?? [])]) if (typeof f === "string") screens.add(f);
  }
  const routed = new Set(routes.map((r) => r.f));
  const loose = (graph.files ?? []).map((/** @type {any} */ f) => f.p).filter((/** @type {string} */ p) => !linked.has(p) && !screens.has(p) && !routed.has(p));
  if (loose.length) {
    out.push(planIssue({
      id: "plan-loose-files", kind: "unused-file", severity: "low",
      title: loose.length === 1 ? t("Um arquivo planejado não está conectado a nada", "One planned file isn’t connected to anything")
        : t(loose.length + " arquivos planejados não estão conectados a nada", loose.length + " planned files aren’t connected to anything"),
      detail: t("Estes arquivos não usam nem são usados por nada do plano, e não têm tela nem endpoint.", "These files neither use nor are used by anything in the plan, and have no screen or endpoint."),
      items: loose.map((/** @type {string} */ p) => "f:" + p),
      change: t("Conecte " + loose.join(", ") + " ao resto do plano (uses, calls, screen) ou tire-os.", "Connect " + loose.join(", ") + " to the rest of the plan (uses, calls, screen) or remove them."),
    }));
  }
  return out;
}

// ---------------------------------------------------------------- plan.json to a scan

export const PLAN_METHODS = Object.freeze(["GET", "POST", "PUT", "PATCH", "DELETE", "CALL", "ANY"]);
export const PLAN_ACCESS = Object.freeze(["public", "signed-in", "team", "webhook", "internal"]);

const isObj = (/** @type {unknown} */ v) => typeof v === "object" && v !== null && !Array.isArray(v);
const texts = (/** @type {unknown} */ v) => (Array.isArray(v) ? v.filter((x) => typeof x === "string") : typeof v === "string" ? [v] : []);

/** A planned path: relative, without "..", not empty. */
function badPath(/** @type {unknown} */ p) {
  if (typeof p !== "string" || !p.trim()) return "is required";
  if (p.startsWith("/") || /^[A-Za-z]:/.test(p) || p.split("/").includes("..")) return "must be relative, without ..";
  return "";
}

/** The node id of the architecture nearest a mistyped one: the first sharing its first three letters. */
function nodeHint(/** @type {string} */ id, /** @type {string[]} */ ids) {
  const near = ids.find((k) => k.slice(0, 3).toLowerCase() === id.slice(0, 3).toLowerCase());
  return near ? ' — did you mean "' + near + '"?' : "";
}

/**
 * The scan of a blueprint.
 * @param {any} plan the parsed plan.json
 * @param {{ arch?: any, root?: string, rootName?: string, now?: Date }} [options]
 * @returns {{ scan: any, errors: string[], warnings: string[] }}
 */
export function planToScan(plan, options = {}) {
  /** @type {string[]} */
  const errors = [];
  /** @type {string[]} */
  const warnings = [];
  if (!isObj(plan)) return { scan: null, errors: ["the file must hold one JSON object"], warnings };
  const files = plannedFiles(plan, errors, warnings);
  const byPath = new Map(files.map((f) => [f.path, f]));
  const { routes, byKey } = plannedEndpoints(plan, byPath, errors);
  /** @type {any[]} */
  const edges = [];
  /** @type {any[]} */
  const http = [];
  /** @type {any[]} */
  const nodeLinks = [];
  const archIds = Array.isArray(options.arch?.nodes) ? options.arch.nodes.map((/** @type {any} */ n) => n?.id).filter((/** @type {unknown} */ x) => typeof x === "string") : null;
  (Array.isArray(plan.files) ? plan.files : []).forEach((/** @type {any} */ f, /** @type {number} */ i) => {
    if (!isObj(f) || !byPath.has(f.path)) return;
    const at = 'files[' + i + '] "' + f.path + '"';
    for (const u of texts(f.uses)) {
      if (!byPath.has(u)) errors.push(at + '.uses "' + u + '" is not a planned file');
      else if (u !== f.path) edges.push({ from: f.path, to: u });
    }
    texts(f.calls).forEach((call, k) => {
      const m = /^\s*([A-Za-z]+)\s+(\/\S*)\s*$/.exec(call);
      if (!m) return void errors.push(at + '.calls "' + call + '" must read "METHOD /path"');
      const r = byKey.get(m[1].toUpperCase() + " " + m[2]);
      if (!r) return void errors.push(at + '.calls "' + call + '" matches no planned endpoint');
      http.push({ from: f.path, to: r.file, method: r.method, path: r.path, call: r.path, line: k + 1, routeLine: r.line });
    });
    for (const field of ["services", "data"]) {
      for (const id of texts(f[field])) {
        if (archIds && !archIds.includes(id)) errors.push(at + "." + field + ' "' + id + '" is not a node of architecture.json' + nodeHint(id, archIds));
        else nodeLinks.push({ from: f.path, node: id, field });
      }
    }
  });
  const blueprint = {
    source: typeof plan.source === "string" ? plan.source : "", language: plan.language === "en" ? "en" : plan.language === "pt-BR" ? "pt-BR" : null,
    stack: texts(plan.stack), assumptions: texts(plan.assumptions), questions: plannedQuestions(plan.questions),
  };
  if (plan.language !== undefined && blueprint.language === null) errors.push('language "' + plan.language + '" must be "pt-BR" or "en"');
  const scan = {
    version: 1, generatedAt: (options.now ?? new Date()).toISOString(), root: options.root ?? "", rootName: options.rootName ?? "",
    repos: [], skipped: [], files, edges, externals: [], extEdges: [], routes, http, hosts: [], blueprint, nodeLinks,
  };
  return { scan, errors, warnings };
}

/** @param {any} plan @param {string[]} errors @param {string[]} warnings */
function plannedFiles(plan, errors, warnings) {
  if (!Array.isArray(plan.files) || !plan.files.length) {
    errors.push("files is required: a non-empty list of planned files");
    return [];
  }
  /** @type {any[]} */
  const out = [];
  const seen = new Set();
  plan.files.forEach((/** @type {any} */ f, /** @type {number} */ i) => {
    if (!isObj(f)) return void errors.push("files[" + i + "] must be an object");
    const bad = badPath(f.path);
    if (bad) return void errors.push("files[" + i + "].path " + bad);
    if (seen.has(f.path)) return void errors.push('files[' + i + '].path "' + f.path + '" is planned twice');
    seen.add(f.path);
    const { lang } = classify(f.path, 0);
    const ext = /\.([^./]+)$/.exec(f.path);
    /** @type {Record<string, any>} */
    const file = { path: f.path, repo: null, category: "code", lang: lang ?? (ext ? ext[1].toLowerCase() : "other"), loc: 0, bytes: 0 };
    const name = typeof f.name === "string" ? f.name.trim() : "";
    const description = typeof f.description === "string" ? f.description.trim() : "";
    if (!description) warnings.push('files[' + i + '] "' + f.path + '" has no description');
    if (name || description) file.planned = { name, description };
    if (f.screen !== undefined) {
      if (typeof f.screen !== "string" || !f.screen.startsWith("/")) errors.push('files[' + i + '].screen must be a URL beginning "/"');
      else file.screens = [{ url: f.screen, line: 1, kind: "file" }];
    }
    out.push(file);
  });
  return out;
}

/** @param {any} plan @param {Map<string, any>} byPath @param {string[]} errors */
function plannedEndpoints(plan, byPath, errors) {
  /** @type {any[]} */
  const routes = [];
  /** @type {Map<string, any>} */
  const byKey = new Map();
  if (plan.endpoints !== undefined && !Array.isArray(plan.endpoints)) errors.push("endpoints must be a list");
  (Array.isArray(plan.endpoints) ? plan.endpoints : []).forEach((/** @type {any} */ e, /** @type {number} */ i) => {
    if (!isObj(e)) return void errors.push("endpoints[" + i + "] must be an object");
    const at = "endpoints[" + i + "]";
    const method = typeof e.method === "string" ? e.method.toUpperCase() : "";
    if (!PLAN_METHODS.includes(method)) return void errors.push(at + ".method " + JSON.stringify(e.method) + " must be one of " + PLAN_METHODS.join(", "));
    if (typeof e.path !== "string" || !e.path.startsWith("/")) return void errors.push(at + '.path must begin with "/"');
    if (!byPath.has(e.file)) return void errors.push(at + ".file " + JSON.stringify(e.file) + " is not a planned file");
    if (e.access !== undefined && !PLAN_ACCESS.includes(e.access)) return void errors.push(at + ".access " + JSON.stringify(e.access) + " must be one of " + PLAN_ACCESS.join(", "));
    const key = method + " " + e.path;
    if (byKey.has(key)) return void errors.push(at + ' "' + key + '" is planned twice');
    /** @type {Record<string, any>} */
    const r = { file: e.file, method, path: e.path, line: 1, handler: null, framework: "plan" };
    for (const k of ["name", "description", "access", "who", "publicBecause"]) if (typeof e[k] === "string" && e[k].trim()) r[k] = e[k].trim();
    routes.push(r);
    byKey.set(key, r);
  });
  return { routes, byKey };
}

/** Questions as texts or { question, about }. */
function plannedQuestions(/** @type {unknown} */ q) {
  const list = Array.isArray(q) ? q : q === undefined ? [] : [q];
  return list.filter((x) => typeof x === "string" || (isObj(x) && typeof x.question === "string"))
    .map((x) => (typeof x === "string" ? x : { question: x.question, about: texts(x.about) }));
}
