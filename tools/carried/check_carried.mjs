// @ts-check
// Checks the carried set of one package before it is embedded, so that a
// module the executable writes out can never reach for a file that was not
// written with it:
//   - every module (.mjs, .js) starts with "// @ts-check" (after a "#!" line),
//     so the type check covers it;
//   - every relative import (static, `import("…")` with a literal, and
//     `new URL("…", import.meta.url)`) resolves to a file of the set;
//   - every module parses as an ES module;
//   - no static import leads back, through the set, to the module that makes
//     it: in a circle the order in which modules run depends on which one is
//     loaded first, and a module may use an import not yet initialised.
//
//   node --experimental-vm-modules check_carried.mjs ROOT LIST STAMP [ASSETS]
//
// LIST names the carried files, one path relative to ROOT per line; ASSETS,
// in the same form, the files carried beside them that are not modules
// (imports may reach them; they are not checked). On
// success STAMP is written; otherwise every problem is printed and the exit
// status is 1. The static imports come from V8's own parser (vm's
// SourceTextModule); the literal forms from a small scanner that skips
// comments, strings, templates and regular expressions.
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import vm from "node:vm";

const MODULE = /\.(mjs|js)$/;
const BASE = "file:///carried/";

/**
 * The literal specifiers of `import("…")` and `new URL("…", import.meta.url)`.
 * @param {string} source
 * @returns {string[]}
 */
export function literalReferences(source) {
  const tokens = scan(source);
  /** @type {string[]} */
  const found = [];
  const is = (/** @type {number} */ i, /** @type {string} */ text) => tokens[i]?.text === text;
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.kind === "name" && token.text === "import" && !is(i - 1, ".") && is(i + 1, "(")) {
      const spec = tokens[i + 2];
      if (spec?.kind === "string" && (is(i + 3, ")") || is(i + 3, ","))) found.push(spec.value);
    }
    if (token.kind === "name" && token.text === "new" && is(i + 1, "URL") && is(i + 2, "(")) {
      const spec = tokens[i + 3];
      if (spec?.kind === "string" && is(i + 4, ",") && is(i + 5, "import") && is(i + 6, ".") &&
          is(i + 7, "meta") && is(i + 8, ".") && is(i + 9, "url")) {
        found.push(spec.value);
      }
    }
  }
  return found;
}

/** @typedef {{ kind: "name" | "punct" | "string" | "other", text: string, value: string }} Token */

// After these words a "/" starts a regular expression; after any other name
// (and after ")" or "]") it divides.
const BEFORE_REGEX = new Set(["return", "typeof", "instanceof", "in", "of", "new", "delete", "void", "throw",
  "case", "do", "else", "yield", "await"]);

/**
 * @param {string} source
 * @returns {Token[]}
 */
function scan(source) {
  /** @type {Token[]} */
  const tokens = [];
  let i = 0;
  const push = (/** @type {Token["kind"]} */ kind, /** @type {string} */ text, value = text) =>
    tokens.push({ kind, text, value });
  while (i < source.length) {
    const c = source[i];
    if (/\s/.test(c)) { i++; continue; }
    if (source.startsWith("//", i)) { i = lineEnd(source, i); continue; }
    if (source.startsWith("/*", i)) { i = closing(source, i + 2, "*/"); continue; }
    if (c === '"' || c === "'") {
      const end = stringEnd(source, i, c);
      push("string", source.slice(i, end), unquote(source.slice(i + 1, end - 1)));
      i = end;
      continue;
    }
    if (c === "`") { i = templateEnd(source, i); push("other", "`"); continue; }
    if (c === "/" && regexAllowed(tokens.at(-1))) { i = regexEnd(source, i); push("other", "/re/"); continue; }
    const name = /^[A-Za-z_$][\w$]*/.exec(source.slice(i, i + 256));
    if (name) { push("name", name[0]); i += name[0].length; continue; }
    const punct = /^(=>|&&|\|\||\?\?|\?\.|\.\.\.|[^\w\s])/.exec(source.slice(i, i + 3));
    const text = punct ? punct[0] : c;
    push("punct", text);
    i += text.length;
  }
  return tokens;
}

/** @param {Token | undefined} last */
function regexAllowed(last) {
  if (!last) return true;
  if (last.kind === "punct") return last.text !== ")" && last.text !== "]";
  if (last.kind === "name") return BEFORE_REGEX.has(last.text);
  return false;  // after a string, a template or a regular expression, "/" divides
}

/** @param {string} s @param {number} i */
function lineEnd(s, i) {
  const end = s.indexOf("\n", i);
  return end < 0 ? s.length : end;
}

/** @param {string} s @param {number} i @param {string} close */
function closing(s, i, close) {
  const end = s.indexOf(close, i);
  return end < 0 ? s.length : end + close.length;
}

/** @param {string} s @param {number} i @param {string} quote */
function stringEnd(s, i, quote) {
  for (let j = i + 1; j < s.length; j++) {
    if (s[j] === "\\") j++;
    else if (s[j] === quote || s[j] === "\n") return j + 1;
  }
  return s.length;
}

// A template's substitutions may hold any code, templates included.
/** @param {string} s @param {number} i */
function templateEnd(s, i) {
  for (let j = i + 1; j < s.length; j++) {
    if (s[j] === "\\") j++;
    else if (s[j] === "`") return j + 1;
    else if (s[j] === "$" && s[j + 1] === "{") {
      let depth = 1;
      j += 2;
      while (j < s.length && depth > 0) {
        if (s[j] === "`") j = templateEnd(s, j) - 1;
        else if (s[j] === '"' || s[j] === "'") j = stringEnd(s, j, s[j]) - 1;
        else if (s[j] === "{") depth++;
        else if (s[j] === "}") depth--;
        j++;
      }
      j--;
    }
  }
  return s.length;
}

/** @param {string} s @param {number} i */
function regexEnd(s, i) {
  let inClass = false;
  for (let j = i + 1; j < s.length; j++) {
    if (s[j] === "\\") j++;
    else if (s[j] === "\n") return j;
    else if (s[j] === "[") inClass = true;
    else if (s[j] === "]") inClass = false;
    else if (s[j] === "/" && !inClass) {
      j++;
      while (j < s.length && /[a-z]/i.test(s[j])) j++;
      return j;
    }
  }
  return s.length;
}

/** @param {string} body */
function unquote(body) {
  if (!body.includes("\\")) return body;
  try {
    return JSON.parse(`"${body.replace(/\\'/g, "'").replace(/(?<!\\)"/g, '\\"')}"`);
  } catch {
    return body;
  }
}

/**
 * The path, relative to the root, that a specifier of `from` names: null for
 * a bare or built-in name, undefined when it leaves the package.
 * @param {string} from @param {string} specifier
 * @returns {string | null | undefined}
 */
function targetOf(from, specifier) {
  if (!specifier.startsWith("./") && !specifier.startsWith("../") && !specifier.startsWith("/")) return null;
  const url = new URL(specifier, BASE + from);
  if (!url.href.startsWith(BASE)) return undefined;
  return decodeURIComponent(url.pathname.slice(new URL(BASE).pathname.length));
}

/**
 * Circles of static imports among the modules: none when there is none, else
 * at least one (a depth-first walk reports one for each import that leads
 * back into its path), each as the list of modules from its first in name
 * order back to it.
 * @param {Map<string, string[]>} imports each module's statically imported modules
 * @returns {string[][]}
 */
export function importCircles(imports) {
  /** @type {Map<string, "open" | "done">} */
  const state = new Map();
  /** @type {string[]} */
  const path = [];
  /** @type {Map<string, string[]>} */
  const circles = new Map();
  /** @param {string} module */
  const visit = (module) => {
    state.set(module, "open");
    path.push(module);
    for (const next of imports.get(module) ?? []) {
      if (state.get(next) === "open") {
        const circle = path.slice(path.indexOf(next));
        const first = circle.indexOf([...circle].sort()[0]);
        const turned = [...circle.slice(first), ...circle.slice(0, first)];
        circles.set(turned.join("\n"), [...turned, turned[0]]);
      } else if (!state.has(next)) {
        visit(next);
      }
    }
    path.pop();
    state.set(module, "done");
  };
  for (const module of [...imports.keys()].sort()) if (!state.has(module)) visit(module);
  return [...circles.values()];
}

/**
 * Where a relative specifier of `from` leads inside the set, or why not.
 * @param {string} from path of the importing module, relative to the root
 * @param {string} specifier
 * @param {Set<string>} carried
 * @returns {string | null} null when it resolves, else the problem
 */
export function resolveProblem(from, specifier, carried) {
  const target = targetOf(from, specifier);
  if (target === null) return null;
  if (target === undefined) return `"${specifier}" leaves the package`;
  if (carried.has(target)) return null;
  // A folder is fine when something carried lies inside it.
  if (target.endsWith("/") && [...carried].some((path) => path.startsWith(target))) return null;
  return `"${specifier}" is not carried (resolves to ${target || "the package folder"})`;
}

/**
 * Every problem of the carried set, as "path: text" lines.
 * @param {string} root
 * @param {string[]} paths
 * @param {string[]} [assets]
 * @returns {string[]}
 */
export function problemsOf(root, paths, assets = []) {
  const carried = new Set([...paths, ...assets]);
  /** @type {string[]} */
  const problems = [];
  /** @type {Map<string, string[]>} */
  const imports = new Map();
  const modules = new Set(paths.filter((p) => MODULE.test(p)));
  for (const path of modules) {
    const source = readFileSync(join(root, path), "utf8");
    const firstLine = source.replace(/^#![^\n]*\n/, "").split("\n", 1)[0];
    if (firstLine.trim() !== "// @ts-check") problems.push(`${path}: the first line must be "// @ts-check"`);
    /** @type {string[]} */
    let specifiers;
    try {
      // @ts-ignore: SourceTextModule exists only under --experimental-vm-modules.
      specifiers = [...new vm.SourceTextModule(source, { identifier: path }).dependencySpecifiers];
    } catch (error) {
      problems.push(`${path}: ${error instanceof Error ? error.message : String(error)}`);
      continue;
    }
    for (const specifier of [...specifiers, ...literalReferences(source)]) {
      const problem = resolveProblem(path, specifier, carried);
      if (problem) problems.push(`${path}: ${problem}`);
    }
    const imported = specifiers.map((specifier) => targetOf(path, specifier));
    imports.set(path, imported.filter((target) => typeof target === "string" && modules.has(target)));
  }
  for (const circle of importCircles(imports)) {
    problems.push(`${circle[0]}: its static imports come back to it: ${circle.join(" -> ")}`);
  }
  return problems;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [root, list, stamp, assetList] = process.argv.slice(2);
  const lines = (/** @type {string} */ file) => readFileSync(file, "utf8").split("\n").filter((line) => line !== "");
  const paths = lines(list);
  const problems = problemsOf(root, paths, assetList ? lines(assetList) : []);
  if (problems.length > 0) {
    for (const problem of problems) console.error(`${root}/${problem}`);
    process.exit(1);
  }
  writeFileSync(stamp, `${paths.length} files checked\n`);
}
