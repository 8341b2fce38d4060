// @ts-check
// Vovo's readers: the request on standard input and the two files of its
// work folder. A request written as the app writes it (compact JSON), or
// pretty-printed with either line end, reads back as itself; the prompt
// reaches the model trimmed, or is refused with its text (empty, too long,
// not prepared), and the answer holds the model's choice, confidence and
// category and the request's threshold by the plain rule. The package's
// manifest and the ready marker count exactly when their bytes are JSON
// with the expected version and marker fields; anything else counts as
// absent, never as ready. The model is a stand-in package in the folder.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import {
  classifyWithVovo,
  closeLoadedInstances,
  DEFAULT_THRESHOLD,
  getVovoStatus,
  MAX_PROMPT_UNITS,
  QUESTIONS,
  requestFromText,
  TEXTS,
  VOVO_MODEL_ID,
  VOVO_PACKAGE_NAME,
  VOVO_PACKAGE_VERSION,
} from "../../resources/node/vovo/vovoClassifier.mjs";
import { fuzz } from "./fuzz.mjs";

const root = mkdtempSync(join(tmpdir(), "vovo-fuzz-"));
after(async () => {
  await closeLoadedInstances();
  rmSync(root, { recursive: true, force: true });
});

const MARKER = { schema: 1, model: VOVO_MODEL_ID, packageVersion: VOVO_PACKAGE_VERSION };
const hook = /** @type {{ seen: unknown[], answer: unknown }} */ ({ seen: [], answer: null });
Object.assign(globalThis, { vovoFuzzHook: hook });

/** A work folder with a stand-in package that answers what the hook holds. @param {string} name */
function folder(name) {
  const dir = join(root, name);
  const pkg = join(dir, "node_modules", ...VOVO_PACKAGE_NAME.split("/"));
  mkdirSync(pkg, { recursive: true });
  writeFileSync(join(pkg, "package.json"), JSON.stringify({ name: VOVO_PACKAGE_NAME, version: VOVO_PACKAGE_VERSION, type: "module", main: "index.mjs" }));
  writeFileSync(
    join(pkg, "index.mjs"),
    `export class Vovo {
  static async load() { return new Vovo(); }
  async systemOne(input) { globalThis.vovoFuzzHook.seen.push(input); return globalThis.vovoFuzzHook.answer; }
  close() {}
}
`,
  );
  writeFileSync(join(dir, "model-ready.json"), JSON.stringify({ ...MARKER, preparedAt: 1 }));
  return { dir, manifest: join(pkg, "package.json"), marker: join(dir, "model-ready.json") };
}

const ready = folder("ready");
const files = folder("files");

/** @param {unknown} n */
const finite = (n) => typeof n === "number" && Number.isFinite(n);
/** @param {number} v @param {number} lo @param {number} hi */
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/** What classify answers for a request and the model's answer, by the plain rule. @param {any} request @param {any} answer */
function plainAnswer(request, answer) {
  const prompt = request?.prompt;
  if (typeof prompt !== "string" || prompt.trim() === "") return { error: TEXTS.emptyPrompt };
  if (prompt.length > MAX_PROMPT_UNITS) return { error: TEXTS.longPrompt };
  const proposed = answer?.answers?.complexity?.choice;
  if (!["light", "standard", "complex"].includes(proposed)) return { error: TEXTS.badTier, sent: prompt.trim() };
  const p = answer.answers.complexity.probabilities?.[proposed];
  const confidence = finite(p) ? clamp(p, 0, 1) : null;
  const threshold = finite(request.confidenceThreshold) ? clamp(request.confidenceThreshold, 0.5, 0.95) : DEFAULT_THRESHOLD;
  const category = answer.answers.category?.choice;
  return {
    sent: prompt.trim(),
    tier: confidence !== null && confidence >= threshold ? proposed : "uncertain",
    proposedTier: proposed,
    benchmarkCategory: ["coding", "agentic", "intelligence"].includes(category) ? category : "intelligence",
    confidence,
    inputTokens: finite(answer.usage?.input_tokens) ? answer.usage.input_tokens : null,
  };
}

/** @param {string} input */
async function requestHolds(input) {
  let value;
  try {
    value = JSON.parse(input);
  } catch {
    value = { prompt: input, confidenceThreshold: input.length / 100 };
  }
  // The request as the app writes it, and pretty-printed with each line end.
  const request = value !== null && typeof value === "object" && "request" in value ? value.request : value;
  for (const text of [JSON.stringify(request), JSON.stringify(request, null, 2), JSON.stringify(request, null, 1)?.replace(/\n/g, "\r\n")]) {
    if (text === undefined) continue;
    assert.deepEqual(requestFromText(text), JSON.parse(text.replace(/\r\n/g, "\n")));
  }
  assert.deepEqual(requestFromText(""), {});

  const read = requestFromText(JSON.stringify(request));
  hook.seen = [];
  hook.answer = value?.answer ?? { answers: { complexity: { choice: "light", probabilities: { light: 0.7 } } } };
  const want = plainAnswer(read, hook.answer);
  let got;
  try {
    const result = await classifyWithVovo({ prompt: read?.prompt, confidenceThreshold: read?.confidenceThreshold, directory: ready.dir });
    const { tier, proposedTier, benchmarkCategory, confidence, inputTokens, costUsd, model, source } = result;
    assert.deepEqual([costUsd, model, source], [0, VOVO_MODEL_ID, "vovo-local"]);
    got = { tier, proposedTier, benchmarkCategory, confidence, inputTokens };
  } catch (error) {
    got = { error: error instanceof Error ? error.message : String(error) };
  }
  const { sent, ...answered } = want;
  assert.deepEqual(got, answered);
  assert.deepEqual(hook.seen, sent === undefined ? [] : [{ request: sent, questions: QUESTIONS }]);
}

/** @param {Buffer} bytes */
function plainJson(bytes) {
  if (bytes.length > 1024 * 1024) return undefined;
  try {
    return JSON.parse(bytes.toString("utf8"));
  } catch {
    return undefined;
  }
}

/** The package's manifest and the marker read from `bytes`, each in turn. @param {Buffer} bytes */
function filesHold(bytes) {
  const status = () => {
    const s = getVovoStatus(files.dir);
    return [s.packageInstalled, s.modelReady];
  };
  const value = plainJson(bytes);
  const installed = value?.version === VOVO_PACKAGE_VERSION;
  const marked = value?.schema === 1 && value?.model === VOVO_MODEL_ID && value?.packageVersion === VOVO_PACKAGE_VERSION;
  writeFileSync(files.marker, JSON.stringify(MARKER));
  writeFileSync(files.manifest, bytes);
  assert.deepEqual(status(), [installed, installed], "the manifest");
  writeFileSync(files.manifest, JSON.stringify({ version: VOVO_PACKAGE_VERSION }));
  writeFileSync(files.marker, bytes);
  assert.deepEqual(status(), [true, marked], "the marker");
}

test("vovo_request", async () => {
  await fuzz("vovo_request", async (input) => {
    await requestHolds(input);
    filesHold(Buffer.from(input, input.length % 5 === 0 ? "latin1" : "utf8"));
  }, 1500);
});
