import { describe, expect, it } from "vitest";
import type { BenchmarkCatalog, RouterDecision, VovoStatus } from "../client/routing_types";
import { decisionText, gigabytes, keySaving, needsKey, progressText, rankingsAge, topEntries, vovoSetup, vovoStateText } from "./routing";

const status = (packageInstalled: boolean, modelReady: boolean): VovoStatus => ({
  packageInstalled,
  modelReady,
  model: "m",
  modelSubfolder: "multilingual",
  packageVersion: "0.1.2",
  modelDownloadApproxBytes: 1700000000,
  recommendedRamBytes: 2000000000,
});

const decision = (over: Partial<RouterDecision>): RouterDecision => ({
  tier: "standard",
  proposedTier: "standard",
  benchmarkCategory: "coding",
  confidence: 0.8,
  inputTokens: 3,
  costUsd: 0,
  durationMs: 12,
  model: "m",
  source: "vovo-local",
  ...over,
});

const downloading = { at: 1, stage: "model-download", status: "running", message: "Baixando model.onnx", percent: 50 };
const finished = { at: 2, stage: "model-download", status: "completed", message: "Vovo pronto" };
const failedEvent = { at: 3, stage: "setup-failed", status: "failed", message: "Falhou" };

describe("routing page texts", () => {
  it.each([
    [null, "Consultando…"],
    [status(false, false), "Não instalado"],
    [status(true, false), "Pacote instalado; o modelo ainda não foi baixado"],
    [status(true, true), "Pronto para classificar localmente"],
  ])("the classifier's state %#", (s, text) => expect(vovoStateText(s)).toBe(text));

  it("sizes and progress", () => {
    expect(gigabytes(1700000000)).toBe("1,7 GB");
    expect(gigabytes(2000000000)).toBe("2 GB");
    expect(progressText({ at: 1, stage: "model-download", status: "running", message: "Baixando model.onnx", percent: 50 })).toBe("Baixando model.onnx (50%)");
    expect(progressText({ at: 1, stage: "package-install", status: "completed", message: "Pacote Vovo instalado" })).toBe("Pacote Vovo instalado");
  });

  it.each([
    ["nothing yet", status(false, false), [], false, { line: null, percent: null, done: false, failed: false, primary: true }],
    ["a download under way", status(true, false), [downloading], true, { line: "Baixando model.onnx (50%)", percent: 50, done: false, failed: false, primary: true }],
    // The last event still says 50% when the answer reads ready: no bar, done.
    ["ready after the set-up", status(true, true), [downloading], false, { line: "Vovo pronto para classificar localmente.", percent: null, done: true, failed: false, primary: false }],
    ["ready, its last event", status(true, true), [downloading, finished], false, { line: "Vovo pronto", percent: null, done: true, failed: false, primary: false }],
    ["ready from an earlier run", status(true, true), [], false, { line: null, percent: null, done: false, failed: false, primary: false }],
    ["a failed set-up", status(true, false), [failedEvent], false, { line: "Falhou", percent: null, done: false, failed: true, primary: true }],
  ])("the set-up shows %s", (_, s, events, installing, view) => expect(vovoSetup(s, events, installing)).toEqual(view));

  it.each([
    [decision({}), "padrão, confiança 80%, categoria coding, 12 ms, vovo-local"],
    [decision({ tier: "uncertain", confidence: 0.61 }), "incerta (proposta: padrão), confiança 61%, categoria coding, 12 ms, vovo-local"],
    [decision({ tier: "uncertain", confidence: null, source: "jev" }), "incerta (proposta: padrão), sem confiança, categoria coding, 12 ms, jev"],
  ])("a decision in one line %#", (d, text) => expect(decisionText(d)).toBe(text));

  it("the age of the rankings", () => {
    const catalog = (updatedAt: number): BenchmarkCatalog => ({ benchmarks: { coding: [] }, schemaVersion: 1, updatedAt });
    const now = 1_800_000_000_000;
    expect(rankingsAge(null, now)).toBe("Rankings ainda não baixados");
    expect(rankingsAge(catalog(now - 30_000), now)).toBe("Rankings atualizados agora há pouco");
    expect(rankingsAge(catalog(now - 5 * 60_000), now)).toBe("Rankings atualizados há 5 min");
    expect(rankingsAge(catalog(now - 25 * 3_600_000), now)).toBe("Rankings atualizados há 25 h");
    expect(rankingsAge(catalog(now - 72 * 3_600_000), now)).toBe("Rankings atualizados há 3 dias");
    expect(rankingsAge(catalog(now + 60_000), now)).toBe("Rankings atualizados agora há pouco");
  });

  it("takes a ranking's first entries, whatever the cache holds", () => {
    const entry = { canonicalSlug: null, completionUsdPerToken: null, contextLength: null, id: "a", name: "A", promptUsdPerToken: null, rank: 1, reasoning: false, sort: "s" };
    const catalog = { benchmarks: { coding: [entry, { ...entry, rank: 2 }], agentic: "x" }, schemaVersion: 1, updatedAt: 0 } as unknown as BenchmarkCatalog;
    expect(topEntries(catalog, "coding", 1)).toEqual([entry]);
    expect(topEntries(catalog, "agentic", 5)).toEqual([]);
    expect(topEntries(catalog, "latency", 5)).toEqual([]);
    expect(topEntries(null, "coding", 5)).toEqual([]);
  });
});

it("the key is saved only where the protected store exists", () => {
  expect(keySaving(null)).toEqual({ enabled: true, reason: null });
  expect(keySaving({ configured: false, source: null, storageAvailable: true })).toEqual({ enabled: true, reason: null });
  const here = keySaving({ configured: false, source: null, storageAvailable: false });
  expect(here.enabled).toBe(false);
  expect(here.reason).toContain("só no Windows");
});

describe("what needs the OpenRouter key", () => {
  it("is off only without a key and without a place to keep one", () => {
    expect(needsKey(null)).toBeNull();
    expect(needsKey({ configured: true, source: "env", storageAvailable: false })).toBeNull();
    expect(needsKey({ configured: false, source: null, storageAvailable: true })).toBeNull();
    expect(needsKey({ configured: false, source: null, storageAvailable: false })).toMatch(/^Precisa da chave OpenRouter/);
  });
});
