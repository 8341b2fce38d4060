import { describe, expect, it } from "vitest";
import type { GraphifyProgress, GraphifyStatus } from "../client/graphify_types";
import { confirmedWith, endRun, foldProgress, graphText, neverReady, presetRequest, setupBlocker, startRun, uvText, type SetupRun } from "./graphify";

const event = (stage: GraphifyProgress["stage"], message: string, requestId = "r1"): GraphifyProgress => ({
  at: 1,
  message,
  requestId,
  stage,
  status: stage === "error" ? "failed" : stage === "complete" ? "completed" : "running",
});

describe("a set-up's progress", () => {
  const table: [string, GraphifyProgress[], Partial<SetupRun>][] = [
    ["runtime lines", [event("runtime", "a"), event("runtime", "b")], { phase: "running", stage: "runtime", lines: ["a", "b"] }],
    ["index then complete", [event("index", "i"), event("complete", "ok")], { phase: "done", stage: "complete", lines: ["i", "ok"] }],
    ["a failure", [event("index", "i"), event("error", "falhou")], { phase: "failed", error: "falhou" }],
    ["another run's events", [event("index", "x", "r2")], { phase: "running", stage: "runtime", lines: [] }],
    ["nothing after the end", [event("error", "e"), event("index", "late")], { phase: "failed", lines: ["e"] }],
  ];
  it.each(table)("%s", (_name, events, want) => {
    const run = events.reduce<SetupRun | null>((r, e) => foldProgress(r, e), startRun("r1"));
    expect(run).toMatchObject(want);
  });

  it("keeps the last 80 lines", () => {
    let run: SetupRun | null = startRun("r1");
    for (let i = 0; i < 100; i++) run = foldProgress(run, event("index", `l${i}`));
    expect(run!.lines).toHaveLength(80);
    expect(run!.lines[0]).toBe("l20");
  });

  it("ends with the answer when no event came", () => {
    expect(endRun(startRun("r1"), "Já existe")).toMatchObject({ phase: "failed", error: "Já existe" });
    expect(endRun(startRun("r1"), null)).toMatchObject({ phase: "done" });
    const failed = foldProgress(startRun("r1"), event("error", "first"));
    expect(endRun(failed, "second")).toBe(failed);
  });
});

const status = (over: Partial<GraphifyStatus> = {}): GraphifyStatus => ({
  projectPath: "/p",
  uvPath: "/bin/uv.exe",
  uvAvailable: true,
  uvVersion: "uv 0.6.0",
  package: "graphifyy[mcp]",
  version: null,
  indexVerified: false,
  graphPath: "/p/graphify-out/graph.json",
  graph: { ready: false, updatedAt: null, bytes: null, nodes: null, edges: null, error: null },
  setupInProgress: false,
  ...over,
});

describe("status texts", () => {
  it("names uv", () => {
    expect(uvText(status({ uvPath: null }))).toBe("uv não encontrado");
    expect(uvText(status({ uvAvailable: false }))).toBe("uv em /bin/uv.exe não respondeu");
    expect(uvText(status())).toBe("uv 0.6.0 (/bin/uv.exe)");
  });
  it("sums up the graph", () => {
    expect(graphText(status())).toBe("Sem índice neste projeto");
    const ready = { ready: true, updatedAt: 1, bytes: 2, nodes: 3, edges: 4, error: null };
    expect(graphText(status({ graph: ready }))).toBe("Índice não validado pelo Tarvo: 3 nós e 4 relações");
    expect(graphText(status({ graph: ready, indexVerified: true }))).toBe("Índice validado: 3 nós e 4 relações");
    expect(graphText(status({ graph: { ...ready, ready: false, error: "ruim" } }))).toBe("ruim");
    const one = { ...ready, nodes: 1, edges: 1 };
    expect(graphText(status({ graph: one, indexVerified: true }))).toBe("Índice validado: 1 nó e 1 relação");
    const many = { ...ready, nodes: 12000, edges: 45000 };
    expect(graphText(status({ graph: many, indexVerified: true }))).toBe("Índice validado: 12.000 nós e 45.000 relações");
  });
  it("a set-up needs the uv it looks for", () => {
    expect([neverReady(null), neverReady(status()), neverReady(status({ uvPath: null }))]).toEqual([false, false, true]);
    expect(setupBlocker(null)).toBeNull();
    expect(setupBlocker(status())).toBeNull();
    expect(setupBlocker(status({ uvPath: null }))).toContain("uv.exe");
  });
});

it("remembers the projects where a set-up was agreed to once", () => {
  expect(confirmedWith([], "/p")).toEqual(["/p"]);
  expect(confirmedWith(["/p"], "/p")).toEqual(["/p"]);
  expect(confirmedWith(["/p"], "/q")).toEqual(["/p", "/q"]);
});

it("builds the MCP save request from the preset", () => {
  const preset = {
    args: ["tool", "run"],
    command: "uv",
    cwd: "/p",
    env: "GRAPHIFY_NO_AUTO_REFRESH=1",
    name: "tarvo-graphify",
    projectPath: "/p",
    scope: "project" as const,
    timeout: 30000,
    transport: "stdio" as const,
  };
  expect(presetRequest(preset, null)).toEqual({
    binary: null,
    scope: "project",
    projectPath: "/p",
    name: "tarvo-graphify",
    transport: "stdio",
    command: "uv",
    args: ["tool", "run"],
    cwd: "/p",
    env: "GRAPHIFY_NO_AUTO_REFRESH=1",
    url: null,
    headers: null,
    timeout: 30000,
  });
});
