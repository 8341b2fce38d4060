// @ts-check
// Blueprints: maps of a planned system drawn from plan.json instead of code.
// This module holds the design review that stands in a blueprint's health
// panel: endpoints planned as public that change data, endpoints whose access
// the plan leaves open, the plan's open questions, endpoints nothing calls and
// planned files connected to nothing.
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
