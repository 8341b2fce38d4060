// @ts-check
// The long-lived host of one project's browser: actions over HTTP on
// 127.0.0.1 with a bearer token drawn at each start, published in the
// runtime file (mode 0600) that the application and the MCP server read.
// Ends, removing that file, on SIGTERM, SIGINT or once its parent is gone.
//
//   node browserHost.mjs --runtime <dir>/runtime.json --parent <pid>
import { randomBytes, timingSafeEqual } from "node:crypto";
import { closeSync, fsyncSync, mkdirSync, openSync, realpathSync, renameSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { ManagedBrowser, messageOf } from "./managedBrowser.mjs";

export const USAGE = "Informe --runtime e --parent.";
export const TOO_LARGE = "Pedido muito grande.";
export const MAX_BODY_CHARS = 100000;
const PARENT_CHECK_MS = 3000;

/**
 * @param {string[]} argv the arguments after the script
 * @returns {{ runtime: string, parent: number }}
 */
export function parseHostArgs(argv) {
  /** @param {string} name */
  const after = (name) => {
    const at = argv.indexOf(name);
    return at >= 0 && at + 1 < argv.length ? argv[at + 1] : undefined;
  };
  const runtime = after("--runtime");
  const parentText = after("--parent");
  const parent = Number(parentText);
  // A pid is a positive integer; anything else would probe some other
  // process or a whole process group.
  if (!runtime || !parentText || !Number.isSafeInteger(parent) || parent <= 0) throw new Error(USAGE);
  return { runtime, parent };
}

/**
 * Writes the record through a private temporary sibling renamed over the
 * target, so a reader never sees half of it and it never has wider rights;
 * the file is flushed before the rename and the folder after it, so a power
 * cut leaves the old record or the whole new one.
 * @param {string} file
 * @param {{ pid: number, url: string, token: string }} record
 */
export function writeRuntime(file, record) {
  const temporary = `${file}.${process.pid}.${randomBytes(4).toString("hex")}.tmp`;
  const fd = openSync(temporary, "wx", 0o600);
  try {
    try {
      writeFileSync(fd, JSON.stringify({ pid: record.pid, url: record.url, token: record.token }));
      fsyncSync(fd);
    } finally {
      closeSync(fd);
    }
    renameSync(temporary, file);
  } catch (error) {
    rmSync(temporary, { force: true });
    throw error;
  }
  const folder = openSync(path.dirname(file), "r");
  try {
    fsyncSync(folder);
  } finally {
    closeSync(folder);
  }
}

/**
 * @param {http.IncomingMessage} request
 * @returns {Promise<string>}
 */
function readBody(request) {
  return new Promise((resolve, reject) => {
    let body = "";
    request.setEncoding("utf8");
    request.on("data", (chunk) => {
      body += chunk;
      if (body.length > MAX_BODY_CHARS) {
        request.removeAllListeners("data");
        request.pause();
        reject(new Error(TOO_LARGE));
      }
    });
    request.on("end", () => resolve(body));
    request.on("error", reject);
  });
}

/**
 * @param {string | undefined} header
 * @param {Buffer} token
 */
function authorized(header, token) {
  const given = header ?? "";
  const supplied = Buffer.from(given.startsWith("Bearer ") ? given.slice("Bearer ".length) : given);
  return supplied.length === token.length && timingSafeEqual(supplied, token);
}

/**
 * The request handler over a browser-like object with `action`.
 * @param {{ action: (action: unknown, args: unknown) => Promise<unknown> }} browser
 * @param {string} token
 */
export function hostHandler(browser, token) {
  const expected = Buffer.from(token);
  /** @param {http.IncomingMessage} request @param {http.ServerResponse} response */
  return async (request, response) => {
    if (request.headers.origin !== undefined || !authorized(request.headers.authorization, expected)) {
      response.writeHead(403).end();
      return;
    }
    if (request.method !== "POST" || request.url !== "/action") {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = JSON.parse(await readBody(request));
      const action = body !== null && typeof body === "object" ? body.action : undefined;
      const args = body !== null && typeof body === "object" && body.args !== undefined ? body.args : {};
      const result = await browser.action(action, args);
      response.writeHead(200, { "content-type": "application/json", "cache-control": "no-store" });
      response.end(JSON.stringify(result));
    } catch (error) {
      response.shouldKeepAlive = false;
      response.writeHead(400, { "content-type": "application/json" });
      response.end(JSON.stringify({ error: messageOf(error) }));
    }
  };
}

/** @param {number} pid */
function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return /** @type {NodeJS.ErrnoException} */ (error).code === "EPERM";
  }
}

/**
 * Starts a host. `options` lets tests bring their own browser, a shorter
 * parent check and an exit of their own.
 * @param {{ runtime: string, parent: number, browser?: any, checkMs?: number, exit?: (code: number) => void }} options
 */
export async function startHost(options) {
  const runtime = path.resolve(options.runtime);
  mkdirSync(path.dirname(runtime), { recursive: true });
  const browser = options.browser ?? new ManagedBrowser(path.join(path.dirname(runtime), "profile"));
  const token = randomBytes(32).toString("hex");
  const server = http.createServer(hostHandler(browser, token));
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(undefined));
  });
  const address = server.address();
  const port = address && typeof address === "object" ? address.port : 0;
  const url = `http://127.0.0.1:${port}/action`;
  writeRuntime(runtime, { pid: process.pid, url, token });

  /** @type {Promise<void> | null} */
  let closing = null;
  /** @param {NodeJS.Signals} [signal] what ended the host, passed on to its browser */
  const close = (signal) => {
    if (signal) browser.forward?.(signal);
    closing ??= (async () => {
      clearInterval(watch);
      // First: an application that ends gives its host only a moment before
      // SIGKILL, and the record must not outlive the host.
      try {
        rmSync(runtime);
      } catch {
        // already gone
      }
      await Promise.resolve(browser.close()).catch(() => undefined);
      server.close();
      server.closeAllConnections();
      (options.exit ?? process.exit)(0);
    })();
    return closing;
  };
  const watch = setInterval(() => {
    if (!alive(options.parent)) close();
  }, options.checkMs ?? PARENT_CHECK_MS);
  watch.unref();
  return { url, token, server, close };
}

async function main() {
  let args;
  try {
    args = parseHostArgs(process.argv.slice(2));
  } catch (error) {
    console.error(messageOf(error));
    process.exit(1);
  }
  const host = await startHost(args);
  process.once("SIGTERM", () => host.close("SIGTERM"));
  process.once("SIGINT", () => host.close("SIGINT"));
}

/** True when this file is the script node was asked to run. */
function isMain() {
  try {
    return realpathSync(process.argv[1] ?? "") === realpathSync(fileURLToPath(import.meta.url));
  } catch {
    return false;
  }
}

if (isMain()) await main();
