#!/usr/bin/env node
// @ts-check
// Renders a small description of boxes and arrows into one standalone HTML
// page with an inline SVG. The agent writes the description; the page needs
// no network and no script, so it opens the same anywhere.
//
//   node bin/archify.mjs description.json [--out folder] [--project folder]
//
// Without --out the page goes into a new sub-folder of the project's
// `.archify`; the last line printed is the page's path.

import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { writeFileBeneath } from "./beneath.mjs";
import { readBoundedText, readOpen } from "./boundedRead.mjs";

const KINDS = new Set(["service", "store", "external", "user"]);
const BOX_W = 200;
const BOX_H = 64;
const GAP_X = 80;
const GAP_Y = 90;
const MARGIN = 40;
// Far beyond any description of boxes and arrows; a larger file, a FIFO or a
// device in the project is refused rather than read.
const MAX_DESCRIPTION_BYTES = 16 * 1024 * 1024;

/**
 * @typedef {{ id: string, label: string, note: string, kind: string }} Box
 * @typedef {{ from: string, to: string, label: string }} Arrow
 * @typedef {{ title: string, boxes: Box[], arrows: Arrow[] }} Diagram
 */

/** @param {unknown} value @param {string} where */
function text(value, where) {
  if (value === undefined || value === null) return "";
  if (typeof value !== "string") throw new Error(`${where} must be a text`);
  return value.trim();
}

/**
 * Checks a parsed description and fills its defaults.
 * @param {unknown} raw
 * @returns {Diagram}
 */
export function readDiagram(raw) {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) throw new Error("the description must be a JSON object");
  const doc = /** @type {Record<string, unknown>} */ (raw);
  if (!Array.isArray(doc.boxes) || doc.boxes.length === 0) throw new Error("`boxes` must list at least one box");
  const ids = new Set();
  const boxes = doc.boxes.map((b, i) => {
    if (!b || typeof b !== "object") throw new Error(`boxes[${i}] must be an object`);
    const id = text(b.id, `boxes[${i}].id`);
    if (!id) throw new Error(`boxes[${i}].id is empty`);
    if (ids.has(id)) throw new Error(`box id "${id}" is used twice`);
    ids.add(id);
    const kind = text(b.kind, `boxes[${i}].kind`) || "service";
    if (!KINDS.has(kind)) throw new Error(`boxes[${i}].kind must be one of ${[...KINDS].join(", ")}`);
    return { id, label: text(b.label, `boxes[${i}].label`) || id, note: text(b.note, `boxes[${i}].note`), kind };
  });
  const rawArrows = doc.arrows === undefined ? [] : doc.arrows;
  if (!Array.isArray(rawArrows)) throw new Error("`arrows` must be a list");
  const arrows = rawArrows.map((a, i) => {
    if (!a || typeof a !== "object") throw new Error(`arrows[${i}] must be an object`);
    const from = text(a.from, `arrows[${i}].from`);
    const to = text(a.to, `arrows[${i}].to`);
    for (const end of [from, to]) if (!ids.has(end)) throw new Error(`arrows[${i}] names the unknown box "${end}"`);
    return { from, to, label: text(a.label, `arrows[${i}].label`) };
  });
  return { title: text(doc.title, "title") || "Architecture", boxes, arrows };
}

/** @param {string} s */
function escape(s) {
  return s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/**
 * Layers the boxes by the longest chain of arrows leading to them (a cycle
 * is cut where it closes), then places each layer in one row.
 * @param {Diagram} d
 * @returns {Map<string, {x: number, y: number}>}
 */
export function layout(d) {
  const depth = new Map(d.boxes.map((b) => [b.id, 0]));
  for (let round = 0; round < d.boxes.length; round++) {
    let moved = false;
    for (const a of d.arrows) {
      const next = (depth.get(a.from) ?? 0) + 1;
      if (a.from !== a.to && next > (depth.get(a.to) ?? 0) && next < d.boxes.length) {
        depth.set(a.to, next);
        moved = true;
      }
    }
    if (!moved) break;
  }
  /** @type {Map<number, string[]>} */
  const rows = new Map();
  for (const b of d.boxes) {
    const row = depth.get(b.id) ?? 0;
    const ids = rows.get(row);
    if (ids) ids.push(b.id);
    else rows.set(row, [b.id]);
  }
  const at = new Map();
  for (const [row, ids] of rows) {
    ids.forEach((id, col) => at.set(id, { x: MARGIN + col * (BOX_W + GAP_X), y: MARGIN + row * (BOX_H + GAP_Y) }));
  }
  return at;
}

const FILL = { service: "#eef2ff", store: "#ecfdf5", external: "#fef3c7", user: "#fce7f3" };

/**
 * The whole page.
 * @param {Diagram} d
 */
export function renderHtml(d) {
  const at = layout(d);
  let width = 0;
  let height = 0;
  for (const p of at.values()) {
    width = Math.max(width, p.x + BOX_W + MARGIN);
    height = Math.max(height, p.y + BOX_H + MARGIN);
  }
  const arrows = d.arrows.map((a) => {
    const s = /** @type {{x:number,y:number}} */ (at.get(a.from));
    const t = /** @type {{x:number,y:number}} */ (at.get(a.to));
    const x1 = s.x + BOX_W / 2;
    const y1 = s.y + BOX_H;
    const x2 = t.x + BOX_W / 2;
    const y2 = t.y <= s.y ? t.y + BOX_H : t.y;
    const label = a.label
      ? `<text x="${(x1 + x2) / 2 + 6}" y="${(y1 + y2) / 2}" class="al">${escape(a.label)}</text>`
      : "";
    return `<line x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}" marker-end="url(#head)"/>${label}`;
  });
  const boxes = d.boxes.map((b) => {
    const p = /** @type {{x:number,y:number}} */ (at.get(b.id));
    const fill = FILL[/** @type {keyof typeof FILL} */ (b.kind)];
    const note = b.note ? `<text x="${p.x + BOX_W / 2}" y="${p.y + 44}" class="bn">${escape(b.note)}</text>` : "";
    return (
      `<g><rect x="${p.x}" y="${p.y}" width="${BOX_W}" height="${BOX_H}" rx="10" fill="${fill}"/>` +
      `<text x="${p.x + BOX_W / 2}" y="${p.y + (b.note ? 26 : 37)}" class="bl">${escape(b.label)}</text>${note}</g>`
    );
  });
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="generator" content="archify">
<title>${escape(d.title)}</title>
<style>
body { margin: 0; font: 14px system-ui, sans-serif; background: #fafafa; color: #111827; }
h1 { font-size: 18px; margin: 20px 40px 0; }
svg { display: block; }
rect { stroke: #4b5563; stroke-width: 1.2; }
line { stroke: #6b7280; stroke-width: 1.4; }
.bl { text-anchor: middle; font-weight: 600; }
.bn { text-anchor: middle; font-size: 12px; fill: #4b5563; }
.al { font-size: 12px; fill: #374151; }
</style>
</head>
<body>
<h1>${escape(d.title)}</h1>
<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" role="img" aria-label="${escape(d.title)}">
<defs><marker id="head" viewBox="0 0 10 10" refX="10" refY="5" markerWidth="8" markerHeight="8" orient="auto-start-reverse"><path d="M0,0 L10,5 L0,10 z" fill="#6b7280"/></marker></defs>
${arrows.join("\n")}
${boxes.join("\n")}
</svg>
</body>
</html>
`;
}

/** @param {string} title */
function slug(title) {
  const s = title
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 48);
  return s || "diagram";
}

/** @param {Date} now */
function stamp(now) {
  return now.toISOString().replace(/[-:]/g, "").replace(/\.\d+Z$/, "Z").replace("T", "-");
}

/**
 * Where the page goes: --out as given (relative to the project), else a new
 * sub-folder of `.archify` that does not exist yet.
 * @param {string} project @param {string | undefined} out @param {string} title @param {Date} now
 */
export function targetFolder(project, out, title, now) {
  if (out) return path.resolve(project, out);
  const base = path.join(project, ".archify", `${stamp(now)}-${slug(title)}`);
  let folder = base;
  for (let n = 2; existsSync(folder); n++) folder = `${base}-${n}`;
  return folder;
}

/**
 * Standard input as text, refused past `limit` bytes rather than read without
 * end (a stream that never stops would take all the memory).
 * @param {number} limit
 */
function readInput(limit) {
  try {
    return readOpen(0, 0, limit).toString("utf8");
  } catch (e) {
    if (/** @type {NodeJS.ErrnoException} */ (e).code === "EFBIG") throw new Error(`standard input larger than ${limit} bytes`);
    throw e;
  }
}

/** @param {string[]} argv */
export function parseArgs(argv) {
  /** @type {{ input?: string, out?: string, project: string }} */
  const args = { project: process.cwd() };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--out" || a === "--project") {
      const value = argv[++i];
      if (value === undefined) throw new Error(`${a} needs a folder`);
      if (a === "--out") args.out = value;
      else args.project = path.resolve(value);
    } else if (a.startsWith("--")) {
      throw new Error(`unknown option ${a}`);
    } else if (args.input === undefined) {
      args.input = a;
    } else {
      throw new Error(`unexpected argument ${a}`);
    }
  }
  const { input } = args;
  if (input === undefined) throw new Error("usage: archify.mjs <description.json> [--out folder] [--project folder]");
  return { ...args, input };
}

/**
 * Renders the description file and writes the page (through a synced
 * temporary sibling, so a reader never sees half a page). A folder inside
 * the project is reached from the project's root without following a link
 * (a cloned repository may carry `.archify` as one); a folder given outside
 * it is the caller's own. Answers the page's path.
 * @param {string[]} argv @param {Date} [now]
 */
export function run(argv, now = new Date()) {
  const args = parseArgs(argv);
  const source = args.input === "-" ? readInput(MAX_DESCRIPTION_BYTES) : readBoundedText(path.resolve(args.project, args.input), MAX_DESCRIPTION_BYTES);
  const diagram = readDiagram(JSON.parse(source));
  const folder = targetFolder(args.project, args.out, diagram.title, now);
  const name = `${slug(diagram.title)}.html`;
  const rel = path.relative(path.resolve(args.project), folder);
  const inside = rel !== "" && rel !== ".." && !rel.startsWith(".." + path.sep) && !path.isAbsolute(rel);
  if (inside) writeFileBeneath(path.resolve(args.project), path.join(rel, name), [renderHtml(diagram)]);
  else writeFileBeneath(folder, name, [renderHtml(diagram)]);
  return path.join(folder, name);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    console.log(run(process.argv.slice(2)));
  } catch (e) {
    console.error(`archify: ${e instanceof Error ? e.message : String(e)}`);
    process.exitCode = 1;
  }
}
