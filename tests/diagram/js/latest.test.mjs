// @ts-check
// The published diagram tool, run as the agent runs it, writes a page that
// get_diagram_status (through tarvo-invoke) then reports as the latest.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";

const INVOKE = process.env.TARVO_INVOKE;

test("a page drawn with the published tool is the latest diagram", { skip: !INVOKE && "TARVO_INVOKE not set" }, () => {
  const root = mkdtempSync(path.join(tmpdir(), "diagram-latest-"));
  const project = path.join(root, "project");
  mkdirSync(project);
  for (const sub of ["home", "tmp", "data"]) mkdirSync(path.join(root, sub));
  const env = {
    ...process.env,
    HOME: path.join(root, "home"),
    TMPDIR: path.join(root, "tmp"),
    VUND_STUDIO_DATA_DIR: path.join(root, "data"),
    XDG_CONFIG_HOME: path.join(root, "home"),
    XDG_DATA_HOME: path.join(root, "home"),
    XDG_CACHE_HOME: path.join(root, "home"),
  };
  const status = () =>
    JSON.parse(execFileSync(String(INVOKE), ["get_diagram_status", JSON.stringify({ projectPath: project })], { env, encoding: "utf8" }));
  const before = status();
  assert.equal(before.available, true);
  assert.equal(before.latestDiagram, null);
  assert.match(before.engineDir, /diagram-engine-3\.2\.0-208acba/);

  writeFileSync(path.join(root, "d.json"), JSON.stringify({ title: "Shop", boxes: [{ id: "a" }, { id: "b" }], arrows: [{ from: "a", to: "b" }] }));
  const printed = execFileSync(process.execPath, [before.cliPath, path.join(root, "d.json")], { cwd: project, env, encoding: "utf8" });
  const page = printed.trim().split("\n").at(-1) ?? "";
  const after = status();
  assert.equal(after.latestDiagram, path.relative(project, page));
  assert.ok(after.latestDiagram.startsWith(".archify/"));
  assert.equal(typeof after.latestDiagramUpdatedAt, "number");
  assert.equal(after.outputDir, ".tarvo/diagrams");
});
