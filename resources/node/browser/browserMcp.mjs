// @ts-check
// The browser as MCP tools for the agent: JSON-RPC 2.0 lines on stdin and
// stdout, each tool call forwarded to the project's running host (found
// through its runtime file, read again at every call). Never starts a host.
//
//   node browserMcp.mjs --runtime <dir>/runtime.json
import { realpathSync } from "node:fs";
import { fileURLToPath } from "node:url";

import { readBoundedText } from "./boundedRead.mjs";

export const PROTOCOL_VERSION = "2025-06-18";
export const SERVER_INFO = Object.freeze({ name: "tarvo-browser", version: "1.0.0" });
export const NO_TOOL = "Ferramenta não encontrada.";
export const BAD_RUNTIME = "Runtime de browser inválido.";
export const UNAVAILABLE = "Browser indisponível.";
const CALL_LIMIT_MS = 30000;
const PREFIX = "tarvo_browser_";
// A runtime record is one short line; anything longer is no record of ours.
const MAX_RUNTIME_BYTES = 64 * 1024;
// The agent's lines are requests: the largest, a fill, carries at most 20000
// characters of text (120 KB even as \u escapes), and the host takes no body
// past 100000 characters; screenshots only come the other way. A line past
// this is no message of a working agent: it is dropped unread, so a line
// that never ends holds no more than this, and answered as a line that is
// not JSON is, so an agent waiting on it hears back.
export const MAX_LINE_BYTES = 4 * 1024 * 1024;
// JSON-RPC 2.0's answer to a request that cannot be read: its id is unknown.
export const PARSE_ERROR = Object.freeze({
  jsonrpc: "2.0",
  id: null,
  error: Object.freeze({ code: -32700, message: "Parse error" }),
});

/**
 * @param {string} action
 * @param {string} description
 * @param {Record<string, object>} properties
 * @param {string[]} required
 */
function tool(action, description, properties, required) {
  return {
    name: PREFIX + action,
    description,
    inputSchema: { type: "object", properties, required, additionalProperties: false },
  };
}

const TEXT = { type: "string" };

export const TOOLS = Object.freeze([
  tool("navigate", "Navigate the shared Tarvo browser to an HTTP/HTTPS URL.", { url: TEXT }, ["url"]),
  tool("snapshot", "Read page text, controls and screenshot from the same browser shown in Tarvo.", {}, []),
  tool("click", "Click an element by CSS selector in the shared browser.", { selector: TEXT }, ["selector"]),
  tool("fill", "Fill an input or textarea by CSS selector.", { selector: TEXT, text: TEXT }, ["selector", "text"]),
  tool(
    "press",
    "Press Enter, Tab, Escape, Backspace or an arrow key.",
    {
      key: {
        type: "string",
        enum: ["Enter", "Tab", "Escape", "Backspace", "ArrowDown", "ArrowUp", "ArrowLeft", "ArrowRight"],
      },
    },
    ["key"],
  ),
]);

// The one form the host writes, with a port of 1 to 65535 and no leading
// zero; the app's reader keeps the same rule.
const HOST_URL = /^http:\/\/127\.0\.0\.1:([1-9][0-9]{0,4})\/action$/;

/**
 * The host's endpoint and token from the runtime file; lower-case hex only.
 * @param {string} file
 */
export function readRuntime(file) {
  const record = JSON.parse(readBoundedText(file, MAX_RUNTIME_BYTES));
  const url = record?.url;
  const token = record?.token;
  const port = typeof url === "string" ? HOST_URL.exec(url)?.[1] : undefined;
  if (port === undefined || Number(port) > 65535) throw new Error(BAD_RUNTIME);
  if (typeof token !== "string" || !/^[0-9a-f]{64}$/.test(token)) throw new Error(BAD_RUNTIME);
  return { url, token };
}

/**
 * @param {any} params
 * @param {string} runtimeFile
 */
export async function callTool(params, runtimeFile) {
  const name = params?.name;
  const found = TOOLS.find((candidate) => candidate.name === name);
  if (!found) throw new Error(NO_TOOL);
  const { url, token } = readRuntime(runtimeFile);
  const response = await fetch(url, {
    method: "POST",
    headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
    body: JSON.stringify({ action: found.name.slice(PREFIX.length), args: params?.arguments ?? {} }),
    signal: AbortSignal.timeout(CALL_LIMIT_MS),
  });
  const reply = JSON.parse(await response.text());
  if (!response.ok) throw new Error(typeof reply?.error === "string" ? reply.error : UNAVAILABLE);
  const { screenshot, ...rest } = reply !== null && typeof reply === "object" ? reply : { screenshot: undefined };
  /** @type {object[]} */
  const content = [{ type: "text", text: JSON.stringify(reply !== null && typeof reply === "object" ? rest : reply) }];
  if (typeof screenshot === "string" && screenshot !== "") {
    content.push({ type: "image", data: screenshot, mimeType: "image/jpeg" });
  }
  return { content };
}

/** @param {unknown} error */
function messageOf(error) {
  return error instanceof Error ? error.message : String(error);
}

/**
 * The answer to one parsed message, or null for a notification.
 * @param {any} message
 * @param {string} runtimeFile
 */
export async function answer(message, runtimeFile) {
  if (message === null || typeof message !== "object" || message.id === undefined) return null;
  const { id, method } = message;
  try {
    switch (method) {
      case "initialize":
        return reply(id, { protocolVersion: PROTOCOL_VERSION, capabilities: { tools: {} }, serverInfo: SERVER_INFO });
      case "ping":
        return reply(id, {});
      case "tools/list":
        return reply(id, { tools: TOOLS });
      case "tools/call":
        try {
          return reply(id, await callTool(message.params, runtimeFile));
        } catch (error) {
          return reply(id, { content: [{ type: "text", text: messageOf(error) }], isError: true });
        }
      default:
        return { jsonrpc: "2.0", id, error: { code: -32601, message: "Method not found" } };
    }
  } catch (error) {
    return { jsonrpc: "2.0", id, error: { code: -32603, message: messageOf(error) } };
  }
}

/** @param {unknown} id @param {unknown} result */
function reply(id, result) {
  return { jsonrpc: "2.0", id, result };
}

/**
 * The answer to one input line: the parse error for one that is not JSON,
 * none for a blank one (no message at all), else answer()'s.
 * @param {string} line
 * @param {string} runtimeFile
 */
export async function answerLine(line, runtimeFile) {
  if (/^[ \t\r]*$/.test(line)) return null;
  let message;
  try {
    message = JSON.parse(line);
  } catch {
    return PARSE_ERROR;
  }
  return answer(message, runtimeFile);
}

/**
 * Splits `input` into lines of at most `maxBytes` bytes, each handed to
 * `onLine` decoded as UTF-8 (a last line without its end too); a longer one
 * is dropped whole, its bytes let go as they come, and `onDropped` told at
 * its end (or the input's), in its place among the lines. Resolves at the
 * input's end.
 * @param {NodeJS.ReadableStream} input @param {number} maxBytes @param {(line: string) => void} onLine
 * @param {() => void} [onDropped]
 * @returns {Promise<void>}
 */
export function readLines(input, maxBytes, onLine, onDropped = () => {}) {
  /** @type {Buffer[]} */
  let pieces = [];
  let size = 0;
  // Within a line past maxBytes: the rest of it, up to its end, is skipped.
  let skipping = false;
  /** @param {Buffer} last */
  const hand = (last) => {
    if (!skipping && size + last.length <= maxBytes) onLine(Buffer.concat([...pieces, last]).toString("utf8"));
    else onDropped();
    pieces = [];
    size = 0;
    skipping = false;
  };
  input.on("data", (/** @type {Buffer | string} */ data) => {
    const chunk = typeof data === "string" ? Buffer.from(data) : data;
    let from = 0;
    for (let end = chunk.indexOf(10, from); end >= 0; end = chunk.indexOf(10, from)) {
      hand(chunk.subarray(from, end));
      from = end + 1;
    }
    const rest = chunk.subarray(from);
    if (skipping || size + rest.length > maxBytes) {
      pieces = [];
      size = 0;
      skipping = true;
    } else if (rest.length > 0) {
      pieces.push(rest);
      size += rest.length;
    }
  });
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      if (size > 0 || skipping) hand(Buffer.alloc(0));
      resolve();
    };
    input.once("end", finish);
    input.once("close", finish);
    input.once("error", finish);
  });
}

/**
 * Serves lines from `input` to `output` until the input ends.
 * @param {NodeJS.ReadableStream} input
 * @param {NodeJS.WritableStream} output
 * @param {string} runtimeFile
 * @param {{ maxLineBytes?: number }} [options] only tests lower the bound
 */
export async function serve(input, output, runtimeFile, { maxLineBytes = MAX_LINE_BYTES } = {}) {
  /** @type {Set<Promise<void>>} */
  const inFlight = new Set();
  /** @param {Promise<object | null>} answered */
  const send = (answered) => {
    const done = answered.then((response) => {
      if (response) output.write(`${JSON.stringify(response)}\n`);
      inFlight.delete(done);
    });
    inFlight.add(done);
  };
  await readLines(
    input,
    maxLineBytes,
    (line) => send(answerLine(line, runtimeFile)),
    () => send(Promise.resolve(PARSE_ERROR)),
  );
  await Promise.all(inFlight);
}

function isMain() {
  try {
    return realpathSync(process.argv[1] ?? "") === realpathSync(fileURLToPath(import.meta.url));
  } catch {
    return false;
  }
}

if (isMain()) {
  const argv = process.argv.slice(2);
  const at = argv.indexOf("--runtime");
  const runtime = at >= 0 ? argv[at + 1] : undefined;
  if (!runtime) {
    console.error("Informe --runtime.");
    process.exit(1);
  }
  await serve(process.stdin, process.stdout, runtime);
}
