// One Builder task's git work on a repository of 20,000 tracked files:
// createTaskWorktree, mergeTaskWorktree and removeTaskWorktree beside the bare
// `git worktree add`, `git merge --no-ff` and `git worktree remove` of the
// same work in the same run. The difference is the probe, status and listing
// runs that guard each operation. Aim: within 1.5x.
//
//   node bench/parallel_worktree_bench.mjs [rounds=7] [files=20000]
import { execFileSync } from "node:child_process";
import { loadavg } from "node:os";
import { join } from "node:path";

import { commitFiles, git, makeRepo, writeFiles } from "../tests/fixtures/builder/repo.mjs";
import {
  createTaskWorktree,
  mergeTaskWorktree,
  removeTaskWorktree,
} from "../resources/node/parallel-host/goalWorktree.mjs";

const ROUNDS = Number(process.argv[2] ?? 7);
const FILES = Number(process.argv[3] ?? 20_000);
const PER_FOLDER = 100;

const bareEnv = { ...process.env, LC_ALL: "C", LANGUAGE: "C", GIT_TERMINAL_PROMPT: "0", GIT_MERGE_AUTOEDIT: "no" };
const bareGit = (cwd, ...args) => execFileSync("git", args, { cwd, env: bareEnv, stdio: ["ignore", "pipe", "pipe"] });

function timed(work) {
  const start = process.hrtime.bigint();
  const value = work();
  return { ms: Number(process.hrtime.bigint() - start) / 1e6, value };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

console.log(`building a repository of ${FILES} files...`);
const { root } = makeRepo({ "README.md": "bench\n" });
for (let start = 0; start < FILES; start += 2_000) {
  const files = {};
  for (let index = start; index < Math.min(FILES, start + 2_000); index += 1) {
    files[`src/d${Math.floor(index / PER_FOLDER)}/f${index}.txt`] = `file ${index}\n`;
  }
  writeFiles(root, files);
}
git(root, "add", "-A");
git(root, "commit", "-q", "-m", "many files");
console.log(`tracked: ${git(root, "ls-files").split("\n").length}`);

const ours = { create: [], merge: [], remove: [] };
const bare = { create: [], merge: [], remove: [] };
for (let round = 0; round < ROUNDS; round += 1) {
  const created = timed(() => createTaskWorktree(root, "bench", `t${round}`));
  if (!created.value.ok) throw new Error(JSON.stringify(created.value));
  commitFiles(created.value.path, { [`ours-${round}.txt`]: "x\n" });
  const merged = timed(() => mergeTaskWorktree(root, created.value.branch, "main"));
  if (!merged.value.ok) throw new Error(JSON.stringify(merged.value));
  const removed = timed(() => removeTaskWorktree(root, created.value.path, { deleteBranch: "if-merged" }));
  if (!removed.value.ok) throw new Error(JSON.stringify(removed.value));
  ours.create.push(created.ms);
  ours.merge.push(merged.ms);
  ours.remove.push(removed.ms);

  const path = join(root, ".vund-studio/worktrees", `bare-${round}`);
  const branch = `bare/t${round}`;
  bare.create.push(timed(() => bareGit(root, "worktree", "add", "-b", branch, path, "HEAD")).ms);
  commitFiles(path, { [`bare-${round}.txt`]: "x\n" });
  bare.merge.push(timed(() => bareGit(root, "merge", "--no-ff", "--no-edit", "-m", `bare ${round}`, branch)).ms);
  bare.remove.push(timed(() => bareGit(root, "worktree", "remove", "--force", path)).ms);
}

console.log(`rounds: ${ROUNDS}, load average: ${loadavg().map((n) => n.toFixed(1)).join(" ")}`);
console.log("operation   ours (median ms)   bare git (median ms)   ratio");
let oursTotal = 0;
let bareTotal = 0;
for (const step of ["create", "merge", "remove"]) {
  const a = median(ours[step]);
  const b = median(bare[step]);
  oursTotal += a;
  bareTotal += b;
  console.log(`${step.padEnd(10)}  ${a.toFixed(1).padStart(16)}   ${b.toFixed(1).padStart(20)}   ${(a / b).toFixed(2)}x`);
}
console.log(`${"total".padEnd(10)}  ${oursTotal.toFixed(1).padStart(16)}   ${bareTotal.toFixed(1).padStart(20)}   ${(oursTotal / bareTotal).toFixed(2)}x`);
