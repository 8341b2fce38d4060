import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { test } from "node:test";

import { importCircles, literalReferences, problemsOf, resolveProblem } from "./check_carried.mjs";

test("literal references are found in code and nowhere else", () => {
  const cases = [
    ['const m = await import("./a.mjs");', ["./a.mjs"]],
    ["import('./b.mjs').then(f)", ["./b.mjs"]],
    ['new URL("./data/x.json", import.meta.url)', ["./data/x.json"]],
    ['new URL("./x.json", base)', []],
    ['// import("./comment.mjs")\n/* new URL("./c", import.meta.url) */', []],
    ['const s = "import(\'./in-string.mjs\')";', []],
    ['const t = `import("./in-template.mjs") ${x}`;', []],
    ['const t = `${import("./inside-substitution.mjs")}`;', []],
    ['const r = /["\']/.test(x); import("./after-regex.mjs");', ["./after-regex.mjs"]],
    ['const q = a / b; const u = new URL("./after-division.js", import.meta.url);', ["./after-division.js"]],
    ['import.meta.resolve("./x.mjs")', []],
    ['import(name)', []],
  ];
  for (const [source, expected] of cases) assert.deepEqual(literalReferences(source), expected, source);
});

test("a relative specifier must land on a carried file of the package", () => {
  const carried = new Set(["a.mjs", "lib/b.mjs", "data/x.json"]);
  const cases = [
    ["a.mjs", "./lib/b.mjs", null],
    ["lib/b.mjs", "../a.mjs", null],
    ["a.mjs", "./data/", null],
    ["a.mjs", "node:fs", null],
    ["a.mjs", "zod", null],
    ["a.mjs", "./missing.mjs", '"./missing.mjs" is not carried (resolves to missing.mjs)'],
    ["a.mjs", "./lib/b", '"./lib/b" is not carried (resolves to lib/b)'],
    ["lib/b.mjs", "../../other/c.mjs", '"../../other/c.mjs" leaves the package'],
    ["a.mjs", "/etc/passwd", '"/etc/passwd" leaves the package'],
  ];
  for (const [from, specifier, expected] of cases) {
    assert.equal(resolveProblem(from, specifier, carried), expected, `${from} -> ${specifier}`);
  }
});

test("import circles are found whatever module the walk starts from", () => {
  /** @type {[string, Record<string, string[]>, string[][]][]} */
  const cases = [
    ["none", { "a.mjs": ["b.mjs", "c.mjs"], "b.mjs": ["c.mjs"], "c.mjs": [] }, []],
    ["itself", { "a.mjs": ["a.mjs"] }, [["a.mjs", "a.mjs"]]],
    ["two", { "b.mjs": ["a.mjs"], "a.mjs": ["b.mjs"] }, [["a.mjs", "b.mjs", "a.mjs"]]],
    ["entered midway", { "a.mjs": ["c.mjs"], "b.mjs": ["d.mjs"], "c.mjs": ["d.mjs"], "d.mjs": ["b.mjs"] },
      [["b.mjs", "d.mjs", "b.mjs"]]],
    ["two apart", { "a.mjs": ["b.mjs"], "b.mjs": ["a.mjs", "c.mjs"], "c.mjs": ["d.mjs"], "d.mjs": ["c.mjs"] },
      [["a.mjs", "b.mjs", "a.mjs"], ["c.mjs", "d.mjs", "c.mjs"]]],
    ["one import outside the modules", { "a.mjs": ["gone.mjs"] }, []],
  ];
  for (const [name, graph, expected] of cases) {
    assert.deepEqual(importCircles(new Map(Object.entries(graph))), expected, name);
  }
});

test("the whole set: header, syntax and every kind of import", () => {
  const root = mkdtempSync(join(tmpdir(), "carried-"));
  try {
    const files = {
      "ok.mjs": '// @ts-check\nimport { b } from "./lib/b.mjs";\nexport * from "./lib/b.mjs";\n',
      "lib/b.mjs": "#!/usr/bin/env node\n// @ts-check\nexport const b = 1;\n",
      "no-header.mjs": "export const x = 1;\n",
      "broken.mjs": "// @ts-check\nexport const = ;\n",
      "static.mjs": '// @ts-check\nimport "./gone.mjs";\n',
      "dynamic.js": '// @ts-check\nawait import("./gone.js");\n',
      "asset.mjs": '// @ts-check\nconst u = new URL("./gone.json", import.meta.url);\n',
      "readme.txt": 'import "./not-a-module-so-never-read.mjs"\n',
    };
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(root, path)), { recursive: true });
      writeFileSync(join(root, path), text);
    }
    const problems = problemsOf(root, Object.keys(files));
    assert.deepEqual(problems.filter((p) => !p.startsWith("broken.mjs")), [
      'no-header.mjs: the first line must be "// @ts-check"',
      'static.mjs: "./gone.mjs" is not carried (resolves to gone.mjs)',
      'dynamic.js: "./gone.js" is not carried (resolves to gone.js)',
      'asset.mjs: "./gone.json" is not carried (resolves to gone.json)',
    ]);
    assert.equal(problems.filter((p) => p.startsWith("broken.mjs: ")).length, 1);

    // Assets may be imported, and are never read as modules.
    writeFileSync(join(root, "page.js"), "window.x = 1;\n");
    writeFileSync(join(root, "uses-page.mjs"), '// @ts-check\nconst u = new URL("./page.js", import.meta.url);\n');
    assert.deepEqual(problemsOf(root, ["uses-page.mjs"], ["page.js"]), []);
    assert.deepEqual(problemsOf(root, ["uses-page.mjs"]), ['uses-page.mjs: "./page.js" is not carried (resolves to page.js)']);

    // A circle of static imports (re-exports included) is a problem; one
    // closed by a dynamic import is not, since nothing runs before it loads.
    writeFileSync(join(root, "one.mjs"), '// @ts-check\nimport "./two.mjs";\nexport const one = 1;\n');
    writeFileSync(join(root, "two.mjs"), '// @ts-check\nexport { one } from "./one.mjs";\n');
    writeFileSync(join(root, "three.mjs"), '// @ts-check\nimport "./four.mjs";\n');
    writeFileSync(join(root, "four.mjs"), '// @ts-check\nexport const three = () => import("./three.mjs");\n');
    assert.deepEqual(problemsOf(root, ["one.mjs", "two.mjs", "three.mjs", "four.mjs"]), [
      "one.mjs: its static imports come back to it: one.mjs -> two.mjs -> one.mjs",
    ]);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
