// @ts-check
// Drives a blueprint map's plan history for the durability tests.
//   draw <root>  draws a blueprint map in <root>, with an engine copy
//                published under TMPDIR as the map server looks for one;
//   undo <root>  starts the map's server, has the fake agent's change saved
//                and undoes it; prints the undo's answer once it has come.
import { spawnSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { ENGINE, call, freePort, sse, startServer } from "../vexil/js/mapserver.mjs";

const PLAN = { source: "docs/prd.md", language: "en", files: [{ path: "api/orders.ts", name: "Orders", description: "Creates orders." }] };
const ARCH = { project: { name: "Shop" }, language: "en", nodes: [{ id: "api", label: "Server", kind: "service", paths: ["api"] }] };
const CHANGE = { title: "Add refunds", summary: "Adds refunds.", architecture: JSON.stringify(ARCH), changes: [{ ref: "api/refunds.ts", change: "new", note: "refunds" }],
  plan: JSON.stringify({ ...PLAN, files: [...PLAN.files, { path: "api/refunds.ts", name: "Refunds", description: "Gives money back." }] }) };

const [action, root] = process.argv.slice(2);
const dir = path.join(root, ".tarvo", "orvix");

if (action === "draw") {
  const engine = path.join(tmpdir(), "Tarvo", "builtin", "vexil-engine-1.0.0");
  if (!existsSync(engine)) cpSync(ENGINE, engine, { recursive: true });
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, "plan.json"), JSON.stringify(PLAN));
  writeFileSync(path.join(dir, "architecture.json"), JSON.stringify(ARCH));
  for (const [script, ...args] of [["plan.mjs"], ["build.mjs", "--no-claude-md"]]) {
    const run = spawnSync(process.execPath, [path.join(engine, "scripts", script), root, ...args], { encoding: "utf8" });
    if (run.status !== 0) throw new Error(script + ": " + run.stderr + run.stdout);
  }
} else if (action === "undo") {
  const server = await startServer(dir, ["--port", String(await freePort()), "--engine", "codex"], { FAKE_AGENT_ANSWER: JSON.stringify(CHANGE) });
  try {
    const change = sse((await call(server.rec, "POST", "/api/ask", { question: "Add refunds", mode: "change" })).body).at(-1);
    if (change?.event !== "answer") throw new Error("the change failed: " + JSON.stringify(change) + server.output());
    process.stdout.write((await call(server.rec, "POST", "/api/plan/undo")).body + "\n");
  } finally {
    // Gone before this ends: nothing it does on its way out meets the test's look at the journal.
    const gone = new Promise((resolve) => (server.child.exitCode !== null || server.child.signalCode !== null ? resolve(null) : server.child.once("exit", resolve)));
    server.child.kill("SIGTERM");
    await gone;
  }
} else {
  throw new Error("draw or undo, then the codebase's root");
}
