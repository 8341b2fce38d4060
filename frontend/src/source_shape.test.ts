// The front end's source keeps its shape: no function (components included)
// over 80 lines, and no two modules that import each other, directly or
// round a longer ring.
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const MAX_FUNCTION_LINES = 80;
const root = path.dirname(fileURLToPath(import.meta.url));

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const file = path.join(folder, name);
    if (statSync(file).isDirectory()) return sources(file);
    return /\.tsx?$/.test(name) && !name.endsWith(".d.ts") ? [file] : [];
  });
}

const files = sources(root);
const where = (file: string) => path.relative(root, file);

function longFunctions(file: string): string[] {
  const text = readFileSync(file, "utf8");
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found: string[] = [];
  const line = (at: number) => source.getLineAndCharacterOfPosition(at).line + 1;
  const visit = (node: ts.Node) => {
    if (ts.isFunctionLike(node) && "body" in node && node.body) {
      const first = line(node.getStart(source));
      const lines = line(node.end) - first + 1;
      const name = node.name && ts.isIdentifier(node.name) ? node.name.text : "(anonymous)";
      if (lines > MAX_FUNCTION_LINES) found.push(`${where(file)}:${first} ${name}: ${lines} lines`);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

// The modules of this tree that a module imports (types and lazy imports included).
function importsOf(file: string): string[] {
  const { importedFiles } = ts.preProcessFile(readFileSync(file, "utf8"), true, true);
  return importedFiles
    .map((i) => i.fileName)
    .filter((name) => name.startsWith("."))
    .map((name) => path.resolve(path.dirname(file), name))
    .flatMap((base) => [base, `${base}.ts`, `${base}.tsx`, path.join(base, "index.ts")].filter((c) => files.includes(c)).slice(0, 1));
}

function cycles(): string[] {
  const graph = new Map(files.map((f) => [f, importsOf(f)]));
  const state = new Map<string, "open" | "done">();
  const stack: string[] = [];
  const found: string[] = [];
  const visit = (file: string) => {
    state.set(file, "open");
    stack.push(file);
    for (const next of graph.get(file) ?? []) {
      if (state.get(next) === "open") found.push([...stack.slice(stack.indexOf(next)), next].map(where).join(" → "));
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(file, "done");
  };
  for (const file of files) if (!state.has(file)) visit(file);
  return found;
}

// Parsing every module takes seconds on a busy machine (ctest -j).
const PARSE_TIMEOUT_MS = 60_000;

describe("the front end's source", () => {
  it("has no function over 80 lines", () => {
    expect(files.flatMap(longFunctions)).toEqual([]);
  }, PARSE_TIMEOUT_MS);

  it("has no import cycles", () => {
    expect(cycles()).toEqual([]);
  });

  // Neither check passes by finding nothing.
  it("is found where the checks look", () => {
    expect(files.map(where)).toContain(path.join("ui", "App.tsx"));
    expect(importsOf(path.join(root, "ui", "App.tsx"))).toContain(path.join(root, "ui", "Chat.tsx"));
  });
});
