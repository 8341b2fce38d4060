// @ts-check
// The shape check of architecture.json: every field the agent writes, named
// in each message, with " — did you mean …?" when a mistyped value lies close
// to a known one. Nothing here looks at the scan.

export const NODE_KINDS = Object.freeze(["ui", "service", "worker", "library", "feature", "data", "config", "test", "script", "infra", "external"]);
export const EDGE_KINDS = Object.freeze(["import", "call", "http", "rpc", "event", "queue", "data", "config"]);
export const CATEGORIES = Object.freeze(["code", "config", "docs", "data", "asset", "generated", "lock", "log", "other"]);
export const LANGUAGES = Object.freeze(["pt-BR", "en"]);
export const AUDIENCES = Object.freeze(["everyone", "developers"]);
const NODE_ID = /^[A-Za-z0-9_.-]+$/;
const LIST_FIELDS = ["paths", "exclude", "packages", "hosts", "tags"];

/** The edit distance between two texts (insertions, deletions, substitutions). */
export function editDistance(/** @type {string} */ a, /** @type {string} */ b) {
  if (a === b) return 0;
  let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const cur = [i];
    for (let j = 1; j <= b.length; j++) {
      cur[j] = Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    prev = cur;
  }
  return prev[b.length];
}

/**
 * " — did you mean "<nearest>"?" when a known value lies within an edit
 * distance of max(2, a third of the value's length), else "".
 * @param {unknown} value
 * @param {Iterable<string>} known
 */
export function didYouMean(value, known) {
  if (typeof value !== "string" || value.length > 200) return "";
  const limit = Math.max(2, Math.floor(value.length / 3));
  let best = "";
  let bestD = Infinity;
  for (const k of known) {
    const d = editDistance(value.toLowerCase(), k.toLowerCase());
    if (d < bestD) {
      best = k;
      bestD = d;
    }
  }
  return bestD <= limit ? ' — did you mean "' + best + '"?' : "";
}

const isObject = (/** @type {unknown} */ v) => typeof v === "object" && v !== null && !Array.isArray(v);
const isText = (/** @type {unknown} */ v) => typeof v === "string" && v.trim() !== "";
const show = (/** @type {unknown} */ v) => JSON.stringify(v)?.slice(0, 80) ?? String(v);
const textList = (/** @type {unknown} */ v) => Array.isArray(v) && v.every((x) => typeof x === "string");

/**
 * What keeps a descriptions file's value from being read as names and
 * descriptions, worded as the build reports it (model.mjs): nothing, or the
 * problems. describe.mjs and refresh.mjs leave a file with any of them as it
 * stands, for the agent to mend, rather than take it for one holding no
 * entries and write it over or delete it.
 * @param {unknown} doc
 * @returns {string[]}
 */
export function descriptionsShapeProblems(doc) {
  if (!isObject(doc)) return ["must hold one JSON object with files and routes"];
  const d = /** @type {Record<string, unknown>} */ (doc);
  return ["files", "routes"].filter((s) => d[s] !== undefined && !isObject(d[s])).map((s) => s + " must be an object");
}

/**
 * The shape check. Returns the errors; the caller stops when there is any.
 * @param {any} arch
 * @returns {string[]}
 */
export function checkShape(arch) {
  if (!isObject(arch)) return ["the file must hold one JSON object"];
  /** @type {string[]} */
  const errors = [];
  if (!isObject(arch.project)) errors.push("project is required (an object with name and summary)");
  else {
    if (!isText(arch.project.name)) errors.push("project.name is required");
    if (arch.project.summary !== undefined && typeof arch.project.summary !== "string") errors.push("project.summary must be a text");
    if (arch.project.entrypoints !== undefined && !textList(arch.project.entrypoints)) errors.push("project.entrypoints must be a list of file paths");
  }
  errors.push(...checkNodes(arch.nodes));
  for (const [field, allowed] of /** @type {[string, readonly string[]][]} */ ([["language", LANGUAGES], ["audience", AUDIENCES]])) {
    const v = arch[field];
    if (v !== undefined && !allowed.includes(v)) {
      errors.push(field + " " + show(v) + " must be " + allowed.map((a) => '"' + a + '"').join(" or ") + didYouMean(v, allowed));
    }
  }
  if (arch.include !== undefined) {
    if (!textList(arch.include)) errors.push('include must be a list of file categories such as "code", "config", "docs"');
    else for (const c of arch.include) if (!CATEGORIES.includes(c)) errors.push("include " + show(c) + " is not a file category" + didYouMean(c, CATEGORIES));
  }
  if (arch.ignore !== undefined && !textList(arch.ignore)) errors.push("ignore must be a list of globs");
  errors.push(...checkLists(arch));
  return errors;
}

/** @param {unknown} nodes */
function checkNodes(nodes) {
  if (!Array.isArray(nodes) || nodes.length === 0) return ["nodes is required: a non-empty list of the map's parts"];
  /** @type {string[]} */
  const errors = [];
  const ids = new Set();
  const valid = nodes.filter((n) => isObject(n) && typeof n.id === "string").map((n) => n.id);
  nodes.forEach((n, i) => {
    if (!isObject(n)) {
      errors.push("nodes[" + i + "] must be an object");
      return;
    }
    const at = isText(n.id) ? 'node "' + n.id + '"' : "nodes[" + i + "]";
    if (!isText(n.id)) errors.push(at + ".id is required");
    else if (!NODE_ID.test(n.id)) errors.push(at + '.id may hold only letters, digits, "_", "-" and "."');
    else if (n.id === "unassigned") errors.push(at + '.id "unassigned" is reserved');
    else if (ids.has(n.id)) errors.push(at + ".id is used by two nodes");
    ids.add(n.id);
    if (!isText(n.label)) errors.push(at + ".label is required");
    if (!NODE_KINDS.includes(n.kind)) {
      errors.push(at + ".kind " + (n.kind === undefined ? "is required" : show(n.kind) + " is not a node kind") + " (" + NODE_KINDS.join(", ") + ")" + didYouMean(n.kind, NODE_KINDS));
    }
    if (n.parent !== undefined && n.parent !== null) {
      if (typeof n.parent !== "string" || !valid.includes(n.parent)) errors.push(at + ".parent " + show(n.parent) + " names no node" + didYouMean(n.parent, valid));
      else if (n.parent === n.id) errors.push(at + ".parent is the node itself");
    }
    for (const f of ["summary", "details"]) if (n[f] !== undefined && typeof n[f] !== "string") errors.push(at + "." + f + " must be a text");
    for (const f of LIST_FIELDS) if (n[f] !== undefined && !textList(n[f])) errors.push(at + "." + f + " must be a list of texts");
    for (const f of ["paths", "exclude", "packages", "hosts"]) {
      if (textList(n[f]) && n[f].some((/** @type {string} */ g) => g.trim() === "")) errors.push(at + "." + f + " holds an empty glob");
    }
  });
  if (!errors.length) errors.push(...parentCycles(nodes));
  return errors;
}

/** Every parent cycle, once. */
function parentCycles(/** @type {any[]} */ nodes) {
  const parent = new Map(nodes.map((n) => [n.id, n.parent ?? null]));
  const reported = new Set();
  /** @type {string[]} */
  const errors = [];
  for (const n of nodes) {
    const chain = [n.id];
    for (let p = parent.get(n.id); p; p = parent.get(p)) {
      if (p === n.id) {
        const key = [...chain].sort().join(",");
        if (!reported.has(key)) errors.push('node "' + n.id + '".parent forms a cycle: ' + [...chain, n.id].join(" → "));
        reported.add(key);
        break;
      }
      if (chain.includes(p) || chain.length > nodes.length) break;
      chain.push(p);
    }
  }
  return errors;
}

/** edges, annotations, flows and tour: their shapes only (references resolve later). */
function checkLists(/** @type {any} */ arch) {
  /** @type {string[]} */
  const errors = [];
  const list = (/** @type {string} */ f) => {
    if (arch[f] === undefined) return [];
    if (!Array.isArray(arch[f])) {
      errors.push(f + " must be a list");
      return [];
    }
    return arch[f];
  };
  list("edges").forEach((/** @type {any} */ e, /** @type {number} */ i) => {
    if (!isObject(e) || !isText(e.from) || !isText(e.to)) errors.push("edges[" + i + "] needs from and to (a node id or a file path)");
    else if (e.kind !== undefined && !EDGE_KINDS.includes(e.kind)) errors.push("edges[" + i + "].kind " + show(e.kind) + " is not an edge kind (" + EDGE_KINDS.join(", ") + ")" + didYouMean(e.kind, EDGE_KINDS));
    else for (const f of ["label", "description"]) if (e[f] !== undefined && typeof e[f] !== "string") errors.push("edges[" + i + "]." + f + " must be a text");
  });
  list("annotations").forEach((/** @type {any} */ a, /** @type {number} */ i) => {
    if (!isObject(a) || !isText(a.path) || !isText(a.note)) errors.push("annotations[" + i + "] needs path and note");
    else if (a.tags !== undefined && !textList(a.tags)) errors.push("annotations[" + i + "].tags must be a list of texts");
  });
  list("flows").forEach((/** @type {any} */ f, /** @type {number} */ i) => {
    const at = isObject(f) && isText(f.id) ? 'flow "' + f.id + '"' : "flows[" + i + "]";
    if (!isObject(f)) return void errors.push(at + " must be an object");
    if (!isText(f.id)) errors.push(at + ".id is required");
    if (!isText(f.title)) errors.push(at + ".title is required");
    if (!Array.isArray(f.steps) || f.steps.length < 2) errors.push(at + ".steps needs at least 2 steps");
    else f.steps.forEach((/** @type {any} */ s, /** @type {number} */ k) => {
      if (!isObject(s) || !isText(s.node)) errors.push(at + ".steps[" + k + "].node is required (a node id or a file path)");
    });
  });
  list("tour").forEach((/** @type {any} */ s, /** @type {number} */ i) => {
    if (!isObject(s) || !isText(s.node)) errors.push("tour[" + i + "].node is required (a node id or a file path)");
  });
  return errors;
}
