// @ts-check
// Which files the map shows and which part owns each: the included files
// (categories of `include`, minus `ignore` globs), and for every one the
// node that claims it: the deepest candidate, then the most specific glob,
// then the node declared first (an exact tie is counted, so that the agent
// can make its globs more specific). An `exclude` holds for the node and all
// its descendants. Files no node claims go to "unassigned".
import { compileGlob } from "./glob.mjs";

/**
 * @typedef {import("./glob.mjs").Glob} Glob
 * @typedef {{ id: string, index: number, depth: number, paths: Glob[], excludes: Glob[], kind: string }} Claim
 */

/** The scan's files that the map shows. */
export function includedFiles(/** @type {any} */ scan, /** @type {any} */ arch) {
  const include = new Set(Array.isArray(arch.include) && arch.include.length ? arch.include : ["code"]);
  const ignore = (Array.isArray(arch.ignore) ? arch.ignore : []).map(compileGlob);
  return (scan.files ?? []).filter((/** @type {any} */ f) => include.has(f.category) && !ignore.some((g) => g.test(f.path)));
}

/** Depth of every node (number of ancestors) and its chain of ancestors, nearest first. */
export function ancestry(/** @type {any[]} */ nodes) {
  const parent = new Map(nodes.map((n) => [n.id, n.parent ?? null]));
  /** @type {Map<string, string[]>} */
  const chains = new Map();
  for (const n of nodes) {
    const chain = [];
    for (let p = parent.get(n.id); p && !chain.includes(p) && chain.length <= nodes.length; p = parent.get(p)) chain.push(p);
    chains.set(n.id, chain);
  }
  return chains;
}

/**
 * Assigns every included file to one node.
 * @param {any[]} nodes architecture nodes (shape-checked)
 * @param {{ path: string }[]} files included files
 * @returns {{ owner: Map<string, string>, ties: { count: number, examples: string[] }, unmatched: { node: string, field: string, glob: string }[] }}
 */
export function assignFiles(nodes, files) {
  const chains = ancestry(nodes);
  /** @type {Map<string, Glob[]>} */
  const ownExcludes = new Map(nodes.map((n) => [n.id, (n.exclude ?? []).map(compileGlob)]));
  /** @type {Claim[]} */
  const claims = nodes.map((n, index) => ({
    id: n.id, index, kind: n.kind, depth: chains.get(n.id)?.length ?? 0, paths: (n.paths ?? []).map(compileGlob),
    excludes: [n.id, ...(chains.get(n.id) ?? [])].flatMap((id) => ownExcludes.get(id) ?? []),
  }));
  const used = new Set();
  /** @type {Map<string, string>} */
  const owner = new Map();
  const ties = { count: 0, examples: /** @type {string[]} */ ([]) };
  for (const f of files) {
    /** @type {{ c: Claim, spec: number }[]} */
    const candidates = [];
    for (const c of claims) {
      let spec = -1;
      for (const g of c.paths) {
        if (!g.test(f.path)) continue;
        used.add(g);
        if (g.specificity > spec) spec = g.specificity;
      }
      if (spec >= 0 && !c.excludes.some((g) => g.test(f.path))) candidates.push({ c, spec });
    }
    if (!candidates.length) continue;
    candidates.sort((a, b) => b.c.depth - a.c.depth || b.spec - a.spec || a.c.index - b.c.index);
    const [win, next] = candidates;
    owner.set(f.path, win.c.id);
    if (next && next.c.depth === win.c.depth && next.spec === win.spec) {
      ties.count++;
      if (ties.examples.length < 3) ties.examples.push(f.path + " (" + win.c.id + ", " + next.c.id + ")");
    }
  }
  const unmatched = claims.flatMap((c) => c.paths.filter((g) => !used.has(g)).map((g) => ({ node: c.id, field: "paths", glob: g.source })));
  return { owner, ties, unmatched };
}
