// @ts-check
// build.mjs and plan.mjs as the agent runs them, on fixture codebases in
// temporary git repositories: errors exit 1 and write nothing, --check only
// reports, a build writes the map and reports what it found, a blueprint is
// drawn from plan.json.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";

import { ENGINE, fixture } from "./helpers.mjs";

/** Runs an engine script in a folder. */
function run(/** @type {string} */ script, /** @type {string} */ root, /** @type {string[]} */ args = [], /** @type {Record<string, string>} */ env = {}) {
  const r = spawnSync(process.execPath, [path.join(ENGINE, "scripts", script), root, ...args], { cwd: root, encoding: "utf8", env: { ...process.env, VEXIL_AGENT: "", CODEX_THREAD_ID: "", CODEX_SESSION_ID: "", ...env } });
  return { code: r.status, out: r.stdout, err: r.stderr };
}
const mapDir = (/** @type {string} */ root) => path.join(root, ".tarvo", "orvix");
const writeArch = (/** @type {string} */ root, /** @type {any} */ arch) => {
  mkdirSync(mapDir(root), { recursive: true });
  writeFileSync(path.join(mapDir(root), "architecture.json"), JSON.stringify(arch));
};
const ARCH = {
  project: { name: "Shop", summary: "Sells things.", entrypoints: ["api/app.js"] }, language: "en",
  nodes: [
    { id: "api", label: "Server", kind: "service", paths: ["api/**"], exclude: ["**/*.test.js"], summary: "Answers the site." },
    { id: "api.routes", label: "Endpoints", kind: "service", parent: "api", paths: ["api/routes"], summary: "The endpoints." },
    { id: "web", label: "Site", kind: "ui", paths: ["web/src/**"], summary: "What shoppers see." },
  ],
  flows: [{ id: "buy", title: "Buying", steps: [{ node: "web", note: "asks" }, { node: "api/routes/orders.js", note: "answers" }] }],
};

describe("build.mjs on the fullstack fixture", () => {
  const root = fixture("fullstack", ["."]);
  assert.equal(run("scan.mjs", root).code, 0);

  test("a misspelt kind: exit 1, the suggestion, nothing written", () => {
    writeArch(root, { ...ARCH, nodes: [{ ...ARCH.nodes[0], kind: "servise" }] });
    const r = run("build.mjs", root);
    assert.equal(r.code, 1);
    assert.match(r.err, /^✗ 1 error\(s\) in \.tarvo\/orvix\/architecture\.json:\n {2}- node "api"\.kind "servise" is not a node kind .* — did you mean "service"\?\n$/);
    assert.match(r.out, /Fix the errors above and run build again\.\n$/);
    assert.equal(existsSync(path.join(mapDir(root), "graph.json")), false);
    assert.equal(existsSync(path.join(mapDir(root), "index.html")), false);
  });

  test("--check reports and writes nothing", () => {
    writeArch(root, ARCH);
    const r = run("build.mjs", root, ["--check"]);
    assert.equal(r.code, 0, r.err);
    assert.match(r.out, /^ASSIGNMENT {2}9 files \(code 9\), 1 unassigned \(11\.1%\)$/m);
    assert.match(r.out, /^LINKS {2}\d+ \(import \d+, http \d+\)$/m);
    assert.match(r.out, /^DESCRIPTIONS {2}files 0\/9 · routes 0\/\d+ · modules 3\/3$/m);
    assert.equal(existsSync(path.join(mapDir(root), "graph.json")), false);
  });

  test("a build writes the map and ends with the unassigned hint above 10%", () => {
    writeArch(root, ARCH);
    const r = run("build.mjs", root, ["--artifact"]);
    assert.equal(r.code, 0, r.err);
    const lines = r.out.trim().split("\n");
    assert.match(lines[lines.length - 1], /^! 11\.1% of the files are unassigned: add nodes or globs/);
    assert.match(r.out, /^HEALTH {2}\d+ important · \d+ worth fixing · \d+ minor$/m);
    assert.match(r.out, /^LANGUAGE {2}en$/m);
    assert.match(r.out, /^RECENT WORK {2}none highlighted \(no recent-work\.json\)$/m);
    assert.match(r.out, /^CLAUDE\.LOCAL\.MD {2}not added \(offer it to the user; add it with --claude-md\)$/m);
    assert.match(r.out, /^GIT {2}\.tarvo\/orvix\/ is kept out of git \(it ignores itself\)$/m);
    assert.match(r.out, /^✓ wrote \.tarvo\/orvix\/index\.html \(\d+ KB\) and graph\.json$/m);
    const graph = JSON.parse(readFileSync(path.join(mapDir(root), "graph.json"), "utf8"));
    assert.equal(graph.schema, "vexil/graph@1");
    assert.equal(graph.meta.agent, "claude");
    assert.equal(graph.files.find((/** @type {any} */ f) => f.p === "api/tests/orders.test.js").n, "unassigned");
    assert.equal(graph.nodes.at(-1).label, "Unassigned");
    const artifact = readFileSync(path.join(mapDir(root), "artifact.html"), "utf8");
    assert.match(artifact, /"root":null/);
    const query = readFileSync(path.join(mapDir(root), "query.mjs"), "utf8");
    assert.ok(query.includes("\n// ---- cli ----\n"));
    const q = spawnSync(process.execPath, [path.join(mapDir(root), "query.mjs"), "show", "api/routes/orders.js"], { encoding: "utf8" });
    assert.equal(q.status, 0, q.stderr);
    assert.equal(JSON.parse(q.stdout).id, "f:api/routes/orders.js");
    assert.ok(existsSync(path.join(mapDir(root), "serve.mjs")));
  });

  test("a Codex-built map says so and leaves CLAUDE.local.md alone", () => {
    writeArch(root, { ...ARCH, nodes: [...ARCH.nodes, { id: "tests", label: "Tests", kind: "test", paths: ["api/tests"] }] });
    const r = run("build.mjs", root, [], { CODEX_THREAD_ID: "t1" });
    assert.equal(r.code, 0, r.err);
    assert.match(r.out, /^AGENT {2}codex/m);
    assert.doesNotMatch(r.out, /CLAUDE\.LOCAL\.MD|unassigned: add nodes/);
  });

  test("a missing or broken architecture file", () => {
    writeFileSync(path.join(mapDir(root), "architecture.json"), "{ nope");
    assert.match(run("build.mjs", root).err, /^✗ architecture\.json is not valid JSON: /);
    const other = fixture("fullstack", ["."]);
    const r = run("build.mjs", other);
    assert.equal(r.code, 1);
    assert.equal(r.err, "✗ No scan at .tarvo/orvix/.cache/scan.json. Run: node " + path.join(ENGINE, "scripts", "scan.mjs") + ' "' + other + '"\n');
    run("scan.mjs", other);
    assert.equal(run("build.mjs", other).err, "✗ No architecture file at .tarvo/orvix/architecture.json. Write it first (see references/schema.md).\n");
  });
});

describe("a blueprint from plan.json", () => {
  const root = mkdtempSync(path.join(tmpdir(), "vexil-blueprint-"));
  after(() => rmSync(root, { recursive: true, force: true }));
  const plan = {
    source: "docs/prd.md", language: "pt-BR", questions: [{ question: "Quem pode reembolsar?", about: ["api"] }],
    files: [
      { path: "web/app/cart/page.tsx", name: "Carrinho", description: "Mostra o carrinho.", screen: "/cart", calls: ["POST /api/orders"] },
      { path: "api/orders.ts", name: "Pedidos", description: "Cria pedidos.", data: ["db"] },
    ],
    endpoints: [{ method: "POST", path: "/api/orders", file: "api/orders.ts", name: "Criar pedido", access: "public" }],
  };
  const arch = { project: { name: "Loja" }, nodes: [{ id: "web", label: "Site", kind: "ui", paths: ["web"] }, { id: "api", label: "Servidor", kind: "service", paths: ["api"] }, { id: "db", label: "Banco", kind: "data" }] };

  test("plan.mjs errors exit 1 and write no scan", () => {
    mkdirSync(mapDir(root), { recursive: true });
    writeFileSync(path.join(mapDir(root), "plan.json"), JSON.stringify({ files: [{ path: "a.ts", calls: ["orders"] }] }));
    const r = run("plan.mjs", root);
    assert.equal(r.code, 1);
    assert.equal(r.err, '✗ 1 error(s) in .tarvo/orvix/plan.json:\n  - files[0] "a.ts".calls "orders" must read "METHOD /path"\n');
    assert.equal(existsSync(path.join(mapDir(root), ".cache", "scan.json")), false);
  });

  test("plan.mjs then build.mjs: the design review, the screens and skill.json", () => {
    writeFileSync(path.join(mapDir(root), "plan.json"), JSON.stringify(plan));
    writeArch(root, arch);
    const p = run("plan.mjs", root);
    assert.equal(p.code, 0, p.err);
    assert.match(p.out, /^BLUEPRINT {2}2 planned files · 1 endpoints · 1 calls to planned endpoints · 1 links to services and data$/m);
    assert.match(p.out, /^OPEN QUESTIONS {2}1$/m);
    const b = run("build.mjs", root);
    assert.equal(b.code, 0, b.err + b.out);
    assert.match(b.out, /^DESIGN REVIEW {2}0 important · 2 worth fixing · 0 minor$/m);
    assert.match(b.out, /^LANGUAGE {2}pt-BR \(from plan\.json\)$/m);
    assert.match(b.out, /^SCREENS {2}1 detected$/m);
    assert.match(b.out, /^BLUEPRINT {2}planned, not built yet: drawn from \.tarvo\/orvix\/plan\.json$/m);
    const graph = JSON.parse(readFileSync(path.join(mapDir(root), "graph.json"), "utf8"));
    assert.equal(graph.health.review, true);
    assert.deepEqual(graph.health.issues.map((/** @type {any} */ i) => i.id), ["plan-open-writes", "plan-question:1"]);
    assert.equal(graph.meta.blueprint.source, "docs/prd.md");
    assert.deepEqual(graph.files.map((/** @type {any} */ f) => [f.name, f.d]), [["Carrinho", "Mostra o carrinho."], ["Pedidos", "Cria pedidos."]]);
    assert.ok(graph.links.some((/** @type {any} */ l) => l.a === "f:api/orders.ts" && l.b === "n:db" && l.k === "data"));
    assert.equal(JSON.parse(readFileSync(path.join(mapDir(root), ".cache", "skill.json"), "utf8")).dir, ENGINE);
  });
});
