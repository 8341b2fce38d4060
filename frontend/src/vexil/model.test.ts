import { describe, expect, it } from "vitest";
import type { VexilProgress, VexilStatus } from "../client/codemap_types";
import { diagramLine, generationOutcome, generationPrompt, reduceGeneration, startedGeneration, summarize, type GenerationView } from "./model";

const base: VexilStatus = {
  projectPath: "/p",
  nodeAvailable: true,
  nodeVersion: "v20.1.0",
  nodeMinMajor: 18,
  available: true,
  engineVersion: "1.0.0",
  engineDir: "/tmp/Tarvo/builtin/vexil-engine-1.0.0",
  skillFile: "/tmp/x/SKILL.md",
  scriptsDir: "/tmp/x/scripts",
  engineError: null,
  outputDir: ".tarvo/orvix",
  mapReady: false,
  mapUpdatedAt: null,
  blueprint: false,
  folderConflict: false,
  language: null,
  stale: null,
  health: null,
  codeFiles: 0,
  estimateMinutes: 0,
  generation: null,
};

describe("the map's summary", () => {
  const cases: [string, Partial<VexilStatus>, Partial<ReturnType<typeof summarize>>][] = [
    ["no map yet", {}, { mode: "map", generateLabel: "Gerar o mapa", canOpen: false, blocker: null }],
    ["a ready map updates", { mapReady: true, mapUpdatedAt: 0 }, { mode: "update", canOpen: true }],
    ["a blueprint is drawn again", { mapReady: true, blueprint: true, mapUpdatedAt: 0 }, { mode: "map" }],
    ["no node", { nodeAvailable: false, nodeVersion: null }, { blocker: "O Orvix usa o Node.js 18 ou mais recente. Instale o Node.js e tente de novo." }],
    ["a failed publication", { engineError: "não foi possível publicar o cache local de o motor do Orvix" }, { blocker: "não foi possível publicar o cache local de o motor do Orvix" }],
    ["a folder of something else", { folderConflict: true }, { blocker: "A pasta .tarvo/orvix já existe e não é um Orvix. Mova-a ou renomeie-a para gerar o mapa." }],
  ];
  for (const [name, change, expected] of cases) {
    it(name, () => expect(summarize({ ...base, ...change })).toMatchObject(expected));
  }

  it("says how stale, how healthy and what runs", () => {
    const s = summarize({
      ...base,
      mapReady: true,
      mapUpdatedAt: 1,
      stale: { commits: 1, changedFiles: 3 },
      health: { important: 1, worth: 2, minor: 0 },
      generation: { running: true, startedAt: 1, mode: "update", phase: "describe" },
    });
    expect(s.notes).toEqual([
      "Desatualizado: 3 arquivos mudaram em 1 commit desde o mapa.",
      "Saúde: 1 ponto importante, 2 a considerar, 0 menores.",
      "Uma geração está em andamento (fase describe).",
    ]);
    expect(summarize({ ...base, stale: { commits: 0, changedFiles: 0 } }).notes).toEqual([]);
  });
});

describe("a generation's progress", () => {
  const id = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
  const ev = (e: Omit<VexilProgress, "requestId">, requestId = id): VexilProgress => ({ requestId, ...e }) as VexilProgress;
  const run = (events: VexilProgress[]): GenerationView | null => events.reduce<GenerationView | null>(reduceGeneration, startedGeneration(id, "map"));

  it("follows phases, never goes back and keeps the newest log lines", () => {
    const view = run([
      ev({ type: "progress", phase: "scan", label: "Lendo", percent: 10 }),
      ev({ type: "log", text: "read a.ts" }),
      ev({ type: "progress", phase: "structure", percent: 5 }),
      ev({ type: "progress", phase: "x", percent: 30 }, "another"),
      ...Array.from({ length: 45 }, (_, i) => ev({ type: "log", text: `line ${i}` })),
      ev({ type: "mystery" }),
    ]);
    expect(view).toMatchObject({ phase: "structure", label: "Lendo", percent: 10, done: null });
    expect(view?.log.length).toBe(40);
    expect(view?.log.at(-1)).toBe("line 44");
  });

  it("ends at its done and ignores what comes after", () => {
    const view = run([
      ev({ type: "done", ok: false, cancelled: true, error: "Geração do Orvix cancelada." }),
      ev({ type: "progress", phase: "build", percent: 90 }),
    ]);
    expect(view?.done).toEqual({ ok: false, cancelled: true, error: "Geração do Orvix cancelada.", summary: null, mapReady: null });
    expect(view?.phase).toBeNull();
    expect(run([ev({ type: "done", ok: true, summary: "ok" })])?.percent).toBe(100);
  });
});

describe("how an ended generation is told", () => {
  const end = (over: Partial<Parameters<typeof generationOutcome>[0]>) => ({ ok: false, cancelled: false, error: null, summary: null, mapReady: false, ...over });
  it.each([
    ["a map", end({ ok: true, summary: "Mapa com 12 arquivos." }), { tone: "ok", lead: "Mapa com 12 arquivos.", reported: null, summary: null }],
    ["a cancel", end({ cancelled: true, error: "Geração do Orvix cancelada." }), { tone: "cancelled", lead: "A geração foi cancelada.", reported: "Geração do Orvix cancelada.", summary: null }],
    [
      "no final answer and no map",
      end({ error: "O agente parou antes de terminar (tempo esgotado?).", summary: null }),
      { tone: "failed", lead: "O agente encerrou sem dar uma resposta final, e nenhum mapa novo foi gerado.", reported: "O agente parou antes de terminar (tempo esgotado?).", summary: null },
    ],
    [
      "an older map kept",
      end({ error: "The agent finished but the map was not rebuilt (build.mjs did not complete).", summary: "Feito.", mapReady: true }),
      { tone: "failed", lead: "O agente terminou sem montar o mapa; o mapa anterior continua como estava.", reported: "The agent finished but the map was not rebuilt (build.mjs did not complete).", summary: "Feito." },
    ],
    ["a generator's own end", end({ error: "node: falha ao ler", mapReady: null }), { tone: "failed", lead: "A geração terminou com erro, e nenhum mapa novo foi gerado.", reported: "node: falha ao ler", summary: null }],
  ])("%s", (_, done, outcome) => expect(generationOutcome(done)).toEqual(outcome));

  it("a failure in the log says why in place of the engine's guess", () => {
    const guessed = end({ error: "O agente parou antes de terminar (tempo esgotado?).", summary: null });
    expect(generationOutcome(guessed, ["read: src/app.ts", "Erro: a cota do provedor acabou"]).reported).toBe("Erro: a cota do provedor acabou");
    expect(generationOutcome(guessed, ["read: src/app.ts"]).reported).toBe("O agente parou antes de terminar (tempo esgotado?).");
    expect(generationOutcome(end({ error: "node: falha ao ler" }), ["Erro: outro"]).reported).toBe("node: falha ao ler");
  });
});

describe("prompts and the diagram line", () => {
  it("speaks the map's language", () => {
    expect(generationPrompt("update", "en")).toMatch(/^Update this project's Orvix/);
    expect(generationPrompt("map", "pt-BR")).toMatch(/^Desenhe o mapa Orvix/);
  });
  it("names the newest diagram or asks for one", () => {
    const d = { projectPath: "/p", nodeAvailable: true, nodeVersion: "v20", nodeMinMajor: 18, available: true, engineVersion: "3.2.0", engineDir: null, skillFile: null, cliPath: null, engineError: null, outputDir: ".tarvo/diagrams", latestDiagram: null, latestDiagramUpdatedAt: null };
    expect(diagramLine(d)).toMatch(/^Nenhum diagrama/);
    expect(diagramLine({ ...d, latestDiagram: ".archify/a/a.html" })).toBe(".archify/a/a.html");
  });
});
