// @ts-check
// plan.mjs over a plan.json or an architecture.json that is there but
// cannot be read (a FIFO, a folder): the run stops and names the file; it
// is neither taken for a plan still to write nor drawn without its parts.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, test } from "node:test";

const SCRIPT = fileURLToPath(new URL("./plan.mjs", import.meta.url));
const scratch = mkdtempSync(path.join(tmpdir(), "vexil-plan-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
Object.assign(process.env, { HOME: scratch, TMPDIR: scratch, GIT_CONFIG_NOSYSTEM: "1" });

const PLAN = JSON.stringify({ files: [{ path: "a.ts", name: "A", description: "Does a." }] });

test("a plan.json or architecture.json that cannot be read stops the run and names the file", () => {
  // A link a cloned project holds there leads anywhere: never read through.
  const outsidePlan = path.join(scratch, "outside-plan.json");
  const outsideArch = path.join(scratch, "outside-architecture.json");
  writeFileSync(outsidePlan, PLAN);
  writeFileSync(outsideArch, JSON.stringify({ project: { name: "p" }, nodes: [] }));
  /** @type {[string, string, (file: string) => void][]} */
  const cases = [
    ["plan.json", "a FIFO", (file) => execFileSync("mkfifo", [file])],
    ["plan.json", "a folder", (file) => mkdirSync(file)],
    ["plan.json", "a link outside the project", (file) => symlinkSync(outsidePlan, file)],
    ["architecture.json", "a FIFO", (file) => execFileSync("mkfifo", [file])],
    ["architecture.json", "a folder", (file) => mkdirSync(file)],
    ["architecture.json", "a link outside the project", (file) => symlinkSync(outsideArch, file)],
  ];
  cases.forEach(([name, what, make], i) => {
    const root = path.join(scratch, "p" + i);
    const dir = path.join(root, ".tarvo", "orvix");
    mkdirSync(dir, { recursive: true });
    if (name !== "plan.json") writeFileSync(path.join(dir, "plan.json"), PLAN);
    make(path.join(dir, name));
    const r = spawnSync(process.execPath, [SCRIPT, root], { encoding: "utf8" });
    assert.equal(r.status, 1, name + " " + what + ": " + r.stdout);
    assert.match(r.stderr, new RegExp("^✗ " + name.replace(".", "\\.") + " could not be read"), name + " " + what);
    assert.equal(existsSync(path.join(dir, ".cache", "scan.json")), false, name + " " + what);
  });
});

test("without a plan.json the run asks for one, and without an architecture.json it draws the plan alone", () => {
  const root = path.join(scratch, "none");
  const dir = path.join(root, ".tarvo", "orvix");
  mkdirSync(dir, { recursive: true });
  let r = spawnSync(process.execPath, [SCRIPT, root], { encoding: "utf8" });
  assert.equal(r.status, 1);
  assert.match(r.stderr, /^✗ No plan at /);
  writeFileSync(path.join(dir, "plan.json"), PLAN);
  r = spawnSync(process.execPath, [SCRIPT, root], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(existsSync(path.join(dir, ".cache", "scan.json")));
});
