// The front end's source keeps its shape: no function (components included)
// over 80 lines; no two modules, and no two folders, that import each other,
// directly or round a longer ring; nothing outside ui/ that imports the
// views (main.tsx, which mounts them, aside); and no view that calls the
// client itself.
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

// The folder of a module, as a path below the source root ("" for the root).
const folderOf = (file: string) => path.relative(root, path.dirname(file));

// Which folders' modules import which others', each tie with the import
// that makes it.
function folderGraph(): Map<string, Map<string, string>> {
  const graph = new Map<string, Map<string, string>>();
  for (const file of files) {
    for (const next of importsOf(file)) {
      const [from, to] = [folderOf(file), folderOf(next)];
      if (from === to) continue;
      if (!graph.has(from)) graph.set(from, new Map());
      if (!graph.get(from)!.has(to)) graph.get(from)!.set(to, `${where(file)} → ${where(next)}`);
    }
  }
  return graph;
}

// Each ring of folders, with the import behind each step.
function folderCycles(): string[] {
  const graph = folderGraph();
  const state = new Map<string, "open" | "done">();
  const stack: string[] = [];
  const found: string[] = [];
  const visit = (folder: string) => {
    state.set(folder, "open");
    stack.push(folder);
    for (const next of graph.get(folder)?.keys() ?? []) {
      if (state.get(next) === "open") {
        const ring = [...stack.slice(stack.indexOf(next)), next];
        found.push(ring.slice(1).map((to, i) => graph.get(ring[i])!.get(to)!).join(", "));
      } else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(folder, "done");
  };
  for (const folder of graph.keys()) if (!state.has(folder)) visit(folder);
  return found;
}

const inViews = (folder: string) => folder === "ui" || folder.startsWith(`ui${path.sep}`);

function upwardImports(): string[] {
  return files
    .filter((file) => folderOf(file) !== "" && !inViews(folderOf(file)))
    .flatMap((file) => importsOf(file).filter((next) => inViews(folderOf(next))).map((next) => `${where(file)} → ${where(next)}`));
}

// The client's callers that a view imports: views go through a store.
function clientCallsInViews(): string[] {
  const client = path.join(root, "client");
  return files
    .filter((file) => inViews(folderOf(file)) && !/\.test\.tsx?$/.test(file))
    .flatMap((file) => {
      const source = ts.createSourceFile(file, readFileSync(file, "utf8"), ts.ScriptTarget.Latest, true);
      return source.statements.flatMap((statement) => {
        if (!ts.isImportDeclaration(statement) || !ts.isStringLiteral(statement.moduleSpecifier)) return [];
        if (!path.resolve(path.dirname(file), statement.moduleSpecifier.text).startsWith(client + path.sep)) return [];
        const names = statement.importClause?.namedBindings;
        if (!names || statement.importClause?.isTypeOnly) return [];
        if (ts.isNamespaceImport(names)) return [`${where(file)}: * as ${names.name.text}`];
        return names.elements
          .filter((e) => !e.isTypeOnly && /^(api|events|call|[a-zA-Z]+(Api|Events))$/.test(e.name.text))
          .map((e) => `${where(file)}: ${e.name.text}`);
      });
    });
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

  it("has no two folders tied both ways", () => {
    expect(folderCycles()).toEqual([]);
  });

  it("has nothing outside the views that imports them", () => {
    expect(upwardImports()).toEqual([]);
  });

  it("has views that call the native side only through stores", () => {
    expect(clientCallsInViews()).toEqual([]);
  });

  // No check passes by finding nothing.
  it("is found where the checks look", () => {
    expect(files.map(where)).toContain(path.join("ui", "App.tsx"));
    expect(importsOf(path.join(root, "ui", "App.tsx"))).toContain(path.join(root, "ui", "Chat.tsx"));
    expect(folderGraph().get("ui")?.has("state")).toBe(true);
    expect(inViews(folderOf(path.join(root, "ui", "manager", "Manager.tsx")))).toBe(true);
    expect(files.filter((file) => folderOf(file) === "client").length).toBeGreaterThan(3);
  });
});
