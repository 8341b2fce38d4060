// @ts-check
// Starts or reuses the map's server and shows the page.
//
//   node open.mjs [root] [--no-open] [--json] [--port n] [--engine vund|claude|codex] [--model m]
//                 [--vund p] [--claude p] [--codex p] [--vund-command=<JSON list>]
//
// --vund-command holds the words that start Vund in the project, resolved by
// the workspace from its own folder; the server is handed them (serve.mjs).
//
// Only the engine's own server, look-up code and page are ever started: a
// map folder whose serve.mjs or query.mjs differ from what this engine's
// build writes, or whose index.html is not the page it assembles from the
// folder's graph.json, starts nothing and asks for a rebuild.
import { spawn } from "node:child_process";
import { closeSync, existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { fileHash, getJson, handedCommand, ownedPid, recordedServer } from "../assets/serve.mjs";
import { ENGINE_DIR, queryScript } from "./build.mjs";
import { readBounded, readBoundedText } from "./lib/boundedRead.mjs";
import { MAX_MAP_FILE_BYTES, fail, mapFolderFor, openNewFile, parseArgs, processAlive, readJsonFile, refuseLeavingMapFolder, removePath, rootFrom, runScript } from "./lib/common.mjs";
import { assemblePage } from "./lib/page.mjs";

const POLL_MS = 200;
const START_POLLS = 100;
const RECONNECT_POLLS = 50;
const STOP_POLLS = 20;
const STOP_POLL_MS = 150;
const IDLE_MINUTES = 120;
const sleep = (/** @type {number} */ ms) => new Promise((r) => setTimeout(r, ms));

/** Whether the map folder holds this engine's server and look-up code, byte for byte. @param {string} dir */
function sameAsEngine(dir) {
  try {
    // Only this engine's bytes can match: nothing longer is read.
    const ours = readFileSync(path.join(ENGINE_DIR, "assets", "serve.mjs"));
    const script = queryScript();
    const serve = readBounded(path.join(dir, "serve.mjs"), ours.length);
    const query = readBoundedText(path.join(dir, "query.mjs"), Buffer.byteLength(script));
    return serve.equals(ours) && query === script;
  } catch {
    return false;
  }
}

// Stands for the project's name while the expected page is assembled.
const NAME_MARK = "@@VEXIL_OPEN_PROJECT_NAME@@";
// What the page's title may hold of a name: escaped text only.
const ESCAPED_NAME = /^(?:[^<>"'&]|&(?:amp|lt|gt|quot|#39);)*$/;

/**
 * Whether `page` is the page this engine assembles from the model that
 * `graphText` holds, whatever escaped project name its title has. The map
 * server hands its page the token that runs the agent, so a page committed
 * to a project (its own scripts) must never be served.
 * @param {string} page @param {string} graphText
 */
export function assembledByEngine(page, graphText) {
  try {
    const parts = assemblePage({ engineDir: ENGINE_DIR, model: JSON.parse(graphText), projectName: NAME_MARK }).split(NAME_MARK);
    if (parts.length !== 2) return false;
    const [before, after] = parts;
    if (page.length < before.length + after.length || !page.startsWith(before) || !page.endsWith(after)) return false;
    return ESCAPED_NAME.test(page.slice(before.length, page.length - after.length));
  } catch {
    return false;
  }
}

/**
 * The map server's check of a map that changed while it runs: the
 * engine's look-up code and the engine's page of that graph, or nothing
 * of it is taken up.
 * @param {{ page: string, graphText: string, queryText: string }} files
 */
export function mapFromEngine(files) {
  return files.queryText === queryScript() && assembledByEngine(files.page, files.graphText);
}

/** Whether the map folder's index.html is the engine's page of its graph.json. @param {string} dir */
export function pageFromEngine(dir) {
  try {
    const page = readBoundedText(path.join(dir, "index.html"), MAX_MAP_FILE_BYTES);
    return assembledByEngine(page, readBoundedText(path.join(dir, "graph.json"), MAX_MAP_FILE_BYTES));
  } catch {
    return false;
  }
}

/**
 * What the running server reports, or null when none runs. The token goes
 * only to a port that the recorded pid, running the map's serve.mjs, listens
 * on itself: never to whatever holds a dead server's port now.
 * @param {string} dir @param {any} rec
 */
async function running(dir, rec) {
  if (!recordedServer(rec, path.join(dir, "serve.mjs"))) return null;
  const [status, health] = await Promise.all([getJson(rec.port, "/api/status", rec.token), getJson(rec.port, "/api/health", rec.token)]);
  return status ? { status, health: health ?? {} } : null;
}

/**
 * Whether a running server must make way: another serve.mjs, one that does
 * not check a changed map with this engine (started by hand, say), or other
 * agent options.
 * @param {any} live @param {string} hash @param {Record<string, string | true>} o
 */
export function needsRestart(live, hash, o) {
  const str = (/** @type {unknown} */ v) => (typeof v === "string" ? v : undefined);
  const wanted = str(o.engine) ?? (str(o.vund) ? "vund" : undefined);
  if (live.status.hash !== hash || live.status.checks !== ENGINE_DIR) return true;
  if (wanted && wanted !== live.health.want) return true;
  if (str(o.model) && o.model !== live.health.model) return true;
  const vund = str(o.vund);
  if (vund && path.isAbsolute(vund) && vund !== live.health.path) return true;
  // One started without the words (by the agent's own run of this script,
  // say) would start the agent as the project's files pick it.
  const handed = handedCommand(o["vund-command"]);
  return Boolean(handed && JSON.stringify(handed) !== JSON.stringify(live.health.command));
}

/** Stops a recorded server that really is this map's. @param {string} dir @param {any} rec */
async function stopOld(dir, rec) {
  const pid = ownedPid(rec, path.join(dir, "serve.mjs"));
  if (pid === null) return;
  try {
    process.kill(pid, "SIGTERM");
  } catch {}
  for (let i = 0; i < STOP_POLLS && processAlive(pid); i++) await sleep(STOP_POLL_MS);
}

/**
 * The environment of what this script starts to outlive it (the server, the
 * desktop's opener): under a run that hands it TARVO_KEEP_MARK (the
 * workspace's map generation), the mark that run's end spares; everything
 * else the run leaves behind is ended with it.
 */
function keptEnv() {
  const mark = process.env.TARVO_KEEP_MARK;
  return mark ? { ...process.env, TARVO_KEPT: mark } : process.env;
}

/** Starts the map's serve.mjs detached, its output in .cache/server.log. @param {string} root @param {string} dir @param {Record<string, string | true>} o @param {number | undefined} oldPort */
function startServer(root, dir, o, oldPort) {
  // The engine that checked this map checks it again whenever it changes.
  const args = [path.join(dir, "serve.mjs"), "--no-open", "--idle-exit", String(IDLE_MINUTES), "--check-engine", ENGINE_DIR];
  for (const k of ["port", "engine", "model", "vund", "claude", "codex"]) if (typeof o[k] === "string") args.push("--" + k, /** @type {string} */ (o[k]));
  if (typeof o["vund-command"] === "string") args.push("--vund-command=" + o["vund-command"]);
  if (typeof o.port !== "string" && oldPort) args.push("--port", String(oldPort));
  // A new file every time: whatever stood at the name, a link included, is
  // replaced and never written through.
  const logFile = path.join(dir, ".cache", "server.log");
  const log = openNewFile(logFile);
  try {
    const child = spawn(process.execPath, args, { cwd: root, detached: true, stdio: ["ignore", log, log], env: keptEnv() });
    child.on("error", () => {});
    child.unref();
  } finally {
    closeSync(log);
  }
}

/** Polls for a new server record whose process lives and answers. @param {string} dir @param {number | undefined} oldPid */
async function waitForServer(dir, oldPid) {
  for (let i = 0; i < START_POLLS; i++) {
    await sleep(POLL_MS);
    const rec = readJsonFile(path.join(dir, ".cache", "server.json"), { beneath: dir });
    if (!rec || rec.pid === oldPid || !processAlive(rec.pid)) continue;
    const live = await running(dir, rec);
    if (live) return { rec, live };
  }
  return null;
}

/** Starts the desktop opener detached; resolves whether it started. @param {string} url */
function openUrl(url) {
  return new Promise((resolve) => {
    try {
      const child = spawn("xdg-open", [url], { detached: true, stdio: "ignore", env: keptEnv() });
      child.on("error", () => resolve(false));
      child.on("spawn", () => {
        child.unref();
        resolve(true);
      });
    } catch {
      resolve(false);
    }
  });
}

/** @param {string} root @param {Record<string, string | true>} o */
export async function openMap(root, o) {
  const dir = mapFolderFor(root);
  refuseLeavingMapFolder(dir);
  try {
    handedCommand(o["vund-command"]);
  } catch (e) {
    fail(e instanceof Error ? e.message : String(e));
  }
  const text = (/** @type {string} */ pt, /** @type {string} */ en) => (readJsonFile(path.join(dir, "graph.json"))?.meta?.language === "en" ? en : pt);
  if (!existsSync(path.join(dir, "index.html")) || !existsSync(path.join(dir, "serve.mjs"))) {
    fail("Ainda não existe um Orvix montado aqui. Gere o mapa primeiro (build.mjs).");
  }
  if (!sameAsEngine(dir)) {
    fail(text("O serve.mjs ou o query.mjs deste mapa não vem desta versão do Orvix; nada foi iniciado. Refaça o mapa (build.mjs) e abra de novo.",
      "This map's serve.mjs or query.mjs does not come from this Orvix version; nothing was started. Rebuild the map (build.mjs) and open it again."));
  }
  if (!pageFromEngine(dir)) {
    fail(text("O index.html deste mapa não é a página que esta versão do Orvix monta; nada foi iniciado. Refaça o mapa (build.mjs) e abra de novo.",
      "This map's index.html is not the page this Orvix version assembles; nothing was started. Rebuild the map (build.mjs) and open it again."));
  }
  const hash = fileHash(path.join(dir, "serve.mjs"));
  const recFile = path.join(dir, ".cache", "server.json");
  const rec = readJsonFile(recFile, { beneath: dir });
  let live = await running(dir, rec);
  const hadTabs = live ? Number(live.status.tabs) > 0 : false;
  let restarted = false;
  if (live && (live.status.pid !== rec.pid || needsRestart(live, hash, o))) {
    await stopOld(dir, rec);
    live = null;
    restarted = true;
  }
  let url = rec?.url;
  if (!live) {
    if (rec && !processAlive(rec.pid)) removePath(recFile);
    startServer(root, dir, o, Number.isInteger(rec?.port) ? rec.port : undefined);
    const started = await waitForServer(dir, rec?.pid);
    if (!started) {
      fail("O servidor do Orvix não iniciou. O log está em " + dir + "/.cache/server.log. O mapa ainda abre como arquivo: " + dir + "/index.html");
    }
    live = started.live;
    url = started.rec.url;
    if (restarted && hadTabs) {
      for (let i = 0; i < RECONNECT_POLLS && !(Number(live.status.tabs) > 0); i++) {
        await sleep(POLL_MS);
        live = (await running(dir, started.rec)) ?? live;
      }
    }
  }
  const tabs = Number(live.status.tabs) > 0;
  const opened = !tabs && o["no-open"] !== true ? await openUrl(url) : false;
  return { url, askAvailable: Boolean(live.health.cli), opened, engine: live.health.engine ?? null, tabs, want: live.health.want, text };
}

async function main() {
  const { positional, options } = parseArgs(process.argv.slice(2));
  const r = await openMap(rootFrom(positional), options);
  if (options.json === true) {
    process.stdout.write(JSON.stringify({ url: r.url, askAvailable: r.askAvailable, opened: r.opened, engine: r.engine }) + "\n");
    return;
  }
  const how = r.tabs ? r.text("as abas abertas recarregaram", "the open tabs reloaded") : r.opened ? r.text("aberto no navegador", "opened in the browser") : r.text("abra este endereço no navegador", "open this address in the browser");
  const dir = mapFolderFor(rootFrom(positional));
  process.stdout.write("ORVIX  " + r.url + "  (" + how + ")\n");
  process.stdout.write((r.askAvailable ? "PERGUNTAS  funcionam, respondidas por " + r.engine : "PERGUNTAS  precisam do " + r.want + " instalado (ou --vund, --claude, --codex)") + "\n");
  process.stdout.write("SERVIDOR  roda em segundo plano, atualiza as abas abertas quando o mapa é refeito e para " + IDLE_MINUTES / 60 +
    " horas depois que a última aba fecha. Para parar agora: node " + dir + "/serve.mjs --stop\n");
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) await runScript(main);
