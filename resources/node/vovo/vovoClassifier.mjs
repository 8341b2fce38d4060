// @ts-check
// The local prompt classifier: installs the Vovo package into a work folder
// with npm, lets it download its multilingual model into a cache there,
// records that the model is ready, and classifies a prompt into a
// complexity tier and a task category. Run once per request by the native
// runner: `node vovoClassifier.mjs status|prepare|classify <folder>`, the
// request as JSON on standard input, one answer line on standard output
// (progress lines before it carry EVENT_MARKER), a failure's message on
// standard error with exit code 1.
import { spawn as platformSpawn } from "node:child_process";
import { closeSync, constants, existsSync, fstatSync, fsyncSync, lstatSync, mkdirSync, openSync, readdirSync, readSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath, pathToFileURL } from "node:url";

// The package and its model: the only place that names them.
export const VOVO_PACKAGE_NAME = "@vovo-labs/vovo";
export const VOVO_PACKAGE_VERSION = "0.1.2";
export const VOVO_MODEL_ID = "vovo-labs/vovo-router-multilingual-onnx";
const PACKAGE_SPECIFIER = `${VOVO_PACKAGE_NAME}@${VOVO_PACKAGE_VERSION}`;
const MODEL_SUBFOLDER = "multilingual";
const MARKER_SCHEMA = 1;

export const EVENT_MARKER = "__TARVO_VOVO_EVENT__";
export const DEFAULT_THRESHOLD = 0.62;
export const MAX_PROMPT_UNITS = 7800;
const MAX_MESSAGE_UNITS = 180;
const MODEL_DOWNLOAD_APPROX_BYTES = 1700000000;
const RECOMMENDED_RAM_BYTES = 2000000000;
const NPM_ERROR_KEPT = 2000;
const NPM_ERROR_SHOWN = 500;

export const TEXTS = Object.freeze({
  installRunning: "Instalando o classificador Vovo no perfil local do Tarvo",
  installCompleted: "Pacote Vovo instalado",
  downloadStarted: "Baixando os pesos do Vovo; são aproximadamente 1,7 GB e a primeira preparação pode demorar",
  downloadModel: "Baixando o modelo local do Vovo",
  ready: "Vovo pronto para classificar localmente",
  npmMissing: "npm não está disponível. Instale Node.js 20 ou superior com npm para configurar o Vovo.",
  installWrongVersion: "A instalação do pacote Vovo terminou sem instalar a versão esperada.",
  notInstalled: "Instale o Vovo pelo painel de roteamento antes de classificar localmente.",
  emptyPrompt: "O pedido está vazio; não há conteúdo para classificar.",
  longPrompt: "Este pedido é longo demais para o classificador automático local; envie uma versão mais curta.",
  notPrepared: "O Vovo ainda não foi preparado neste computador. Abra o modo automático e clique em Instalar e baixar Vovo.",
  badTier: "O Vovo não devolveu uma faixa de complexidade válida; o Tarvo manteve o modelo atual.",
  noFolder: "O diretório local do Vovo não foi informado.",
  unknownAction: "Ação Vovo desconhecida.",
  notOnDisk: "Não foi possível confirmar no disco os arquivos do Vovo; tente preparar de novo. ",
});

const TIERS = ["light", "standard", "complex"];
const CATEGORIES = ["coding", "agentic", "intelligence"];

export const QUESTIONS = Object.freeze({
  complexity: {
    type: "choice",
    instructions:
      "Classifique somente o esforço de raciocínio necessário para cumprir o pedido. Não escolha um fornecedor nem gere uma resposta.",
    criteria: {
      light: "Pedido direto ou mudança pequena e localizada, com poucas etapas e pouco planejamento.",
      standard: "Tarefa normal de desenvolvimento ou análise que exige algumas etapas e entendimento do contexto.",
      complex: "Arquitetura, investigação ambígua, múltiplos subsistemas ou trabalho longo que exige planejamento profundo.",
    },
  },
  category: {
    type: "choice",
    instructions: "Classifique a principal natureza do pedido, sem selecionar fornecedor nem modelo.",
    criteria: {
      coding: "Implementar, corrigir, revisar ou testar código.",
      agentic: "Tarefa longa que exige uso de ferramentas, arquivos e validação em várias etapas.",
      intelligence: "Pergunta, escrita, pesquisa ou análise com foco em raciocínio geral.",
    },
  },
});

/**
 * @typedef {{ at: number, stage: string, status: string, message: string,
 *   percent?: number, receivedBytes?: number, totalBytes?: number }} VovoEvent
 * @typedef {(event: VovoEvent) => void} ProgressSink
 */

/** @param {string} directory */
function packageJsonPath(directory) {
  return join(directory, "node_modules", ...VOVO_PACKAGE_NAME.split("/"), "package.json");
}

// The package's manifest and the ready marker are a few KiB.
const MAX_JSON_FILE_BYTES = 1024 * 1024;

/**
 * A JSON file of the work folder. Opened without waiting and read only as a
 * regular file and only up to the bound, so a FIFO or a link to /dev/zero
 * there fails at once. This script is written out alone, so the reader is
 * its own.
 * @param {string} file @returns {any}
 */
function readJson(file) {
  const fd = openSync(file, constants.O_RDONLY | constants.O_NONBLOCK);
  try {
    if (!fstatSync(fd).isFile()) throw new Error(`not a regular file: ${file}`);
    const buffer = Buffer.allocUnsafe(MAX_JSON_FILE_BYTES + 1);
    let total = 0;
    for (let n; total <= MAX_JSON_FILE_BYTES && (n = readSync(fd, buffer, total, buffer.length - total, null)) > 0;) total += n;
    if (total > MAX_JSON_FILE_BYTES) throw new Error(`larger than ${MAX_JSON_FILE_BYTES} bytes: ${file}`);
    return JSON.parse(buffer.toString("utf8", 0, total));
  } finally {
    closeSync(fd);
  }
}

/** @param {string} directory */
export function getVovoStatus(directory) {
  let packageInstalled = false;
  let modelReady = false;
  try {
    packageInstalled = readJson(packageJsonPath(directory))?.version === VOVO_PACKAGE_VERSION;
  } catch {
    packageInstalled = false;
  }
  if (packageInstalled) {
    try {
      const marker = readJson(join(directory, "model-ready.json"));
      modelReady =
        marker?.schema === MARKER_SCHEMA && marker?.model === VOVO_MODEL_ID && marker?.packageVersion === VOVO_PACKAGE_VERSION;
    } catch {
      modelReady = false;
    }
  }
  return {
    packageInstalled,
    modelReady,
    model: VOVO_MODEL_ID,
    modelSubfolder: MODEL_SUBFOLDER,
    packageVersion: VOVO_PACKAGE_VERSION,
    modelDownloadApproxBytes: MODEL_DOWNLOAD_APPROX_BYTES,
    recommendedRamBytes: RECOMMENDED_RAM_BYTES,
  };
}

/**
 * Hands one event to the callback; a missing or failing callback is ignored.
 * @param {ProgressSink | undefined} onProgress @param {string} stage @param {string} status
 * @param {unknown} message @param {Record<string, number>} [extra]
 */
function emit(onProgress, stage, status, message, extra = {}) {
  if (typeof onProgress !== "function") return;
  const event = { at: Date.now(), stage, status, message: String(message).slice(0, MAX_MESSAGE_UNITS), ...extra };
  try {
    onProgress(event);
  } catch {
    // A failing listener never stops the work.
  }
}

/** @param {unknown} error */
function messageOf(error) {
  return error instanceof Error ? error.message : String(error);
}

/** How npm is started: its command-line script under this node, else `npm` itself. */
export function chooseNpm() {
  const candidates = [];
  const fromEnv = process.env.npm_execpath;
  if (fromEnv && fromEnv.trim() !== "") candidates.push(resolve(fromEnv));
  candidates.push(join(dirname(process.execPath), "node_modules", "npm", "bin", "npm-cli.js"));
  for (const script of candidates) {
    if (existsSync(script)) return { command: process.execPath, prefix: [script], shell: false, env: process.env };
  }
  if (process.platform === "win32") {
    const nodeDir = dirname(process.execPath);
    const env = { ...process.env, PATH: `${nodeDir};${process.env.PATH ?? ""}` };
    return { command: "npm.cmd", prefix: [], shell: true, env };
  }
  return { command: "npm", prefix: [], shell: false, env: process.env };
}

/**
 * Runs npm in the work folder; resolves with the last part of its error output.
 * @param {string} directory @param {typeof platformSpawn} spawnImpl
 * @returns {Promise<void>}
 */
function runNpm(directory, spawnImpl) {
  const npm = chooseNpm();
  const args = [...npm.prefix, "install", "--no-audit", "--no-fund", "--save-exact", PACKAGE_SPECIFIER];
  return new Promise((done, failed) => {
    let stderr = "";
    let settled = false;
    /** @param {() => void} settle */
    const once = (settle) => {
      if (!settled) {
        settled = true;
        settle();
      }
    };
    let child;
    try {
      child = spawnImpl(npm.command, args, {
        cwd: directory,
        env: npm.env,
        shell: npm.shell,
        stdio: ["ignore", "ignore", "pipe"],
        windowsHide: true,
      });
    } catch {
      failed(new Error(TEXTS.npmMissing));
      return;
    }
    child.stderr?.setEncoding("utf8");
    child.stderr?.on("data", (chunk) => {
      stderr = (stderr + chunk).slice(-NPM_ERROR_KEPT);
    });
    child.on("error", () => once(() => failed(new Error(TEXTS.npmMissing))));
    child.on("close", (code) => {
      once(() => {
        if (code === 0) {
          done();
          return;
        }
        const exit = code === null ? "sem código" : String(code);
        const tail = stderr.trim().slice(-NPM_ERROR_SHOWN);
        failed(new Error(`Não foi possível instalar ${VOVO_PACKAGE_NAME} (npm ${exit}). ${tail}`));
      });
    });
  });
}

/** @param {string} directory @param {ProgressSink | undefined} onProgress @param {typeof platformSpawn} spawnImpl */
async function installPackage(directory, onProgress, spawnImpl) {
  if (getVovoStatus(directory).packageInstalled) return;
  mkdirSync(directory, { recursive: true });
  emit(onProgress, "package-install", "running", TEXTS.installRunning);
  await runNpm(directory, spawnImpl);
  if (!getVovoStatus(directory).packageInstalled) throw new Error(TEXTS.installWrongVersion);
  emit(onProgress, "package-install", "completed", TEXTS.installCompleted);
}

/** @type {Map<string, any>} */
const loaded = new Map();
/** @type {Map<string, Promise<any>>} */
const pending = new Map();

/** @param {unknown} n */
const finite = (n) => typeof n === "number" && Number.isFinite(n);

/** @param {ProgressSink | undefined} onProgress @param {any} report */
function reportDownload(onProgress, report) {
  const received = report?.received;
  const total = report?.total;
  /** @type {Record<string, number>} */
  const extra = {};
  if (finite(received) && finite(total) && total > 0) extra.percent = Math.min(100, Math.floor((received / total) * 100));
  if (finite(received)) extra.receivedBytes = received;
  if (finite(total) && total > 0) extra.totalBytes = total;
  const file = typeof report?.file === "string" ? report.file.split(/[\\/]/).filter(Boolean).pop() : undefined;
  emit(onProgress, "model-download", "running", file ? `Baixando ${file}` : TEXTS.downloadModel, extra);
}

/** @param {string} directory @param {ProgressSink | undefined} onProgress */
async function load(directory, onProgress) {
  if (!existsSync(packageJsonPath(directory))) throw new Error(TEXTS.notInstalled);
  const cacheDir = join(directory, "model-cache");
  mkdirSync(cacheDir, { recursive: true });
  const entry = createRequire(join(directory, "tarvo-vovo-loader.cjs")).resolve(VOVO_PACKAGE_NAME);
  const { Vovo } = await import(pathToFileURL(entry).href);
  return Vovo.load({
    cacheDir,
    subfolder: MODEL_SUBFOLDER,
    executionProviders: ["cpu"],
    onProgress: (/** @type {any} */ report) => reportDownload(onProgress, report),
  });
}

/** The folder's instance, sharing one load among concurrent callers. @param {string} directory @param {ProgressSink | undefined} onProgress */
async function instanceFor(directory, onProgress) {
  const ready = loaded.get(directory);
  if (ready) return ready;
  let loading = pending.get(directory);
  if (!loading) {
    loading = load(directory, onProgress).finally(() => pending.delete(directory));
    pending.set(directory, loading);
  }
  const instance = await loading;
  loaded.set(directory, instance);
  return instance;
}

/** Closes and forgets every loaded instance (the command line does so before it ends). */
export async function closeLoadedInstances() {
  for (const [directory, instance] of loaded) {
    loaded.delete(directory);
    if (typeof instance?.close === "function") await instance.close();
  }
}

/**
 * `text` saved at `file` whole or not at all, and on the disk before the
 * caller says so: a temporary sibling, synced, renamed over the file, and
 * the folder synced.
 * @param {string} file @param {string} text
 */
function saveWhole(file, text) {
  const temporary = `${file}.${process.pid}.tmp`;
  try {
    const fd = openSync(temporary, constants.O_WRONLY | constants.O_CREAT | constants.O_TRUNC | constants.O_NOFOLLOW, 0o644);
    try {
      writeFileSync(fd, text);
      fsyncSync(fd);
    } finally {
      closeSync(fd);
    }
    renameSync(temporary, file);
  } catch (error) {
    rmSync(temporary, { force: true });
    throw error;
  }
  const folder = openSync(dirname(file), constants.O_RDONLY | constants.O_DIRECTORY);
  try {
    fsyncSync(folder);
  } finally {
    closeSync(folder);
  }
}

/**
 * Flushes `entry` and, for a folder, everything below it, each folder after
 * what it holds, following no link: npm and the model download leave their
 * files unsynced, and the ready marker must not outlast them in a power cut.
 * Entries other than files and folders (a link, a FIFO) are the folder's
 * names alone, which the folder's own sync covers.
 * @param {string} entry
 */
function syncTree(entry) {
  const kind = lstatSync(entry);
  if (!kind.isFile() && !kind.isDirectory()) return;
  if (kind.isDirectory()) for (const name of readdirSync(entry)) syncTree(join(entry, name));
  const fd = openSync(entry, constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
  try {
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
}

/**
 * @param {{ directory: string, onProgress?: ProgressSink, spawnImpl?: typeof platformSpawn }} options
 */
export async function installAndPrepareVovo({ directory, onProgress, spawnImpl = platformSpawn }) {
  const folder = resolve(directory);
  try {
    await installPackage(folder, onProgress, spawnImpl);
    emit(onProgress, "model-download", "running", TEXTS.downloadStarted);
    const instance = await instanceFor(folder, onProgress);
    loaded.delete(folder);
    if (typeof instance?.close === "function") await instance.close();
    const marker = { schema: MARKER_SCHEMA, model: VOVO_MODEL_ID, packageVersion: VOVO_PACKAGE_VERSION, preparedAt: Date.now() };
    try {
      syncTree(folder);
    } catch (error) {
      throw new Error(TEXTS.notOnDisk + messageOf(error));
    }
    saveWhole(join(folder, "model-ready.json"), JSON.stringify(marker));
    emit(onProgress, "model-download", "completed", TEXTS.ready);
    return getVovoStatus(folder);
  } catch (error) {
    emit(onProgress, "setup-failed", "failed", messageOf(error));
    throw error;
  }
}

/** @param {number} value @param {number} low @param {number} high */
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

/**
 * @param {{ prompt: unknown, confidenceThreshold?: unknown, directory: string, onProgress?: ProgressSink }} options
 */
export async function classifyWithVovo({ prompt, confidenceThreshold, directory, onProgress }) {
  if (typeof prompt !== "string" || prompt.trim() === "") throw new Error(TEXTS.emptyPrompt);
  if (prompt.length > MAX_PROMPT_UNITS) throw new Error(TEXTS.longPrompt);
  const folder = resolve(directory);
  const status = getVovoStatus(folder);
  if (!status.packageInstalled || !status.modelReady) throw new Error(TEXTS.notPrepared);
  const instance = await instanceFor(folder, onProgress);
  const started = performance.now();
  const answer = await instance.systemOne({ request: prompt.trim(), questions: QUESTIONS });
  const durationMs = Math.max(0, Math.round(performance.now() - started));
  const proposedTier = answer?.answers?.complexity?.choice;
  if (!TIERS.includes(proposedTier)) throw new Error(TEXTS.badTier);
  const probability = answer?.answers?.complexity?.probabilities?.[proposedTier];
  const confidence = finite(probability) ? clamp(probability, 0, 1) : null;
  const threshold = finite(confidenceThreshold) ? clamp(/** @type {number} */ (confidenceThreshold), 0.5, 0.95) : DEFAULT_THRESHOLD;
  const category = answer?.answers?.category?.choice;
  const tokens = answer?.usage?.input_tokens;
  return {
    tier: confidence !== null && confidence >= threshold ? proposedTier : "uncertain",
    proposedTier,
    benchmarkCategory: CATEGORIES.includes(category) ? category : "intelligence",
    confidence,
    inputTokens: finite(tokens) ? tokens : null,
    costUsd: 0,
    durationMs,
    model: VOVO_MODEL_ID,
    source: "vovo-local",
  };
}

/** The request a text holds: its lines joined with nothing between them, as JSON; nothing is `{}`. @param {string} text */
export function requestFromText(text) {
  const joined = text.split(/\r?\n/).join("");
  return joined === "" ? {} : JSON.parse(joined);
}

/** Standard input read to its end, as a request. */
async function readRequest() {
  let text = "";
  process.stdin.setEncoding("utf8");
  for await (const chunk of process.stdin) text += chunk;
  return requestFromText(text);
}

/** @param {VovoEvent} event */
function writeEvent(event) {
  process.stdout.write(`${EVENT_MARKER}${JSON.stringify(event)}\n`);
}

/** @param {string[]} argv the action and the work folder */
export async function main(argv) {
  const [action, folder] = argv;
  if (!folder) throw new Error(TEXTS.noFolder);
  const directory = resolve(folder);
  const request = await readRequest();
  let result;
  if (action === "status") {
    result = getVovoStatus(directory);
  } else if (action === "prepare") {
    result = await installAndPrepareVovo({ directory, onProgress: writeEvent });
  } else if (action === "classify") {
    result = await classifyWithVovo({
      prompt: request?.prompt,
      confidenceThreshold: request?.confidenceThreshold,
      directory,
      onProgress: writeEvent,
    });
  } else {
    throw new Error(TEXTS.unknownAction);
  }
  process.stdout.write(`${JSON.stringify(result)}\n`);
}

const entry = process.argv[1];
if (entry && resolve(entry) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2))
    .catch((error) => {
      process.stderr.write(`${messageOf(error)}\n`);
      process.exitCode = 1;
    })
    .finally(() => closeLoadedInstances().catch(() => {}));
}
