// @ts-check
// Benchmark, run by hand: `node bench/vexil_status_bench.mjs [files] [changed]`.
// status.mjs --json on a built map of a repository with 20,000 files of
// which 300 changed since the map, beside the bare git commands it needs
// (head, the recorded commit, commits since, files changed, untracked files,
// uncommitted files, the listed files). Target: within 1.5 times the bare
// commands (the workspace allows the script 2 seconds).
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const FILES = Number(process.argv[2] ?? 20000);
const CHANGED = Number(process.argv[3] ?? 300);
const ROUNDS = 5;
const STATUS = fileURLToPath(new URL("../resources/node/vexil-engine/scripts/status.mjs", import.meta.url));

const root = mkdtempSync(path.join(tmpdir(), "vexil-status-bench-"));
const env = { ...process.env, GIT_AUTHOR_NAME: "B", GIT_AUTHOR_EMAIL: "b@x", GIT_COMMITTER_NAME: "B", GIT_COMMITTER_EMAIL: "b@x" };
const git = (/** @type {string[]} */ args) => execFileSync("git", args, { cwd: root, env, maxBuffer: 1 << 30, encoding: "utf8" });
try {
  for (let i = 0; i < FILES; i++) {
    const dir = path.join(root, "src", "m" + (i % 200));
    if (i < 200) mkdirSync(dir, { recursive: true });
    writeFileSync(path.join(dir, "f" + i + ".ts"), "export const v" + i + " = " + i + ";\n");
  }
  git(["init", "-q", "-b", "main"]);
  git(["add", "-A"]);
  git(["commit", "-qm", "start"]);
  const head = git(["rev-parse", "HEAD"]).trim();
  mkdirSync(path.join(root, ".tarvo", "orvix"), { recursive: true });
  writeFileSync(path.join(root, ".tarvo", "orvix", "index.html"), "<html>");
  writeFileSync(path.join(root, ".tarvo", "orvix", "graph.json"), JSON.stringify({ meta: { repos: [{ path: ".", head }] }, health: { summary: { high: 0, medium: 0, low: 0 } } }));
  for (let i = 0; i < CHANGED; i++) writeFileSync(path.join(root, "src", "m" + (i % 200), "f" + i + ".ts"), "export const changed = " + i + ";\n");
  git(["commit", "-qam", "changes"]);

  const time = (/** @type {() => void} */ fn) => {
    const all = [];
    for (let r = 0; r < ROUNDS; r++) {
      const t = process.hrtime.bigint();
      fn();
      all.push(Number(process.hrtime.bigint() - t) / 1e6);
    }
    return all.sort((a, b) => a - b)[Math.floor(ROUNDS / 2)];
  };
  const bare = time(() => {
    for (const args of [["rev-parse", "HEAD"], ["cat-file", "-e", head + "^{commit}"], ["rev-list", "--count", head + "..HEAD"], ["diff", "--name-only", "-z", head],
      ["ls-files", "-z", "--others", "--exclude-standard"], ["status", "--porcelain", "-z", "--untracked-files=all"], ["ls-files", "-z", "--cached", "--others", "--exclude-standard"]]) git(args);
  });
  let out = "";
  const script = time(() => {
    out = spawnSync(process.execPath, [STATUS, root, "--json"], { encoding: "utf8" }).stdout;
  });
  process.stdout.write(out);
  process.stdout.write("bare git commands: " + bare.toFixed(0) + " ms; status.mjs --json: " + script.toFixed(0) + " ms; ratio " + (script / bare).toFixed(2) + " (target 1.5, limit 2000 ms)\n");
} finally {
  rmSync(root, { recursive: true, force: true });
}
