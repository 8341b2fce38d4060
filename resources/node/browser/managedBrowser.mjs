// @ts-check
// The page functions below run inside the browser, where the DOM exists.
/// <reference lib="dom" />
// One headless Chromium-family browser on a private profile, driven over the
// DevTools Protocol through a pipe only this process holds. Actions run one
// after another; every page action answers the page as it then stands (url,
// title, text, controls and a JPEG of the viewport). Needs Node.js 22 or
// later.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, rmSync } from "node:fs";
import path from "node:path";

import { MessagePipe } from "./devtoolsPipe.mjs";

export const VIEWPORT = Object.freeze({ width: 1280, height: 800 });
export const MAX_URL_CHARS = 2048;
export const MAX_SELECTOR_CHARS = 1000;
export const MAX_TEXT_CHARS = 20000;
const MAX_PAGE_TEXT = 8000;
const MAX_ELEMENTS = 80;
const CONTROLS = 'a,button,input,textarea,select,[role="button"]';
const START_LIMIT_MS = 20000;
const CALL_LIMIT_MS = 15000;
const SETTLE_MS = 150;
const LOAD_POLLS = 40;
const LOAD_POLL_MS = 100;
// How long a closed browser gets to leave its profile before the next one
// may start on it.
const EXIT_WAIT_MS = 5000;

export const MESSAGES = Object.freeze({
  url: "O browser aceita URLs HTTP/HTTPS sem credenciais.",
  selector: "Seletor inválido.",
  point: "Coordenadas fora da página.",
  fill: "Campo/texto inválido.",
  text: "Texto inválido.",
  key: "Tecla não suportada.",
  action: "Ação de browser desconhecida.",
  node: "O browser gerenciado requer Node.js 22 ou superior.",
  noBrowser: "Instale Microsoft Edge, Chrome ou Chromium para usar o browser gerenciado.",
  late: "O navegador não iniciou dentro do prazo.",
  target: "A conexão local do browser é inválida.",
  closed: "O browser foi encerrado.",
  page: "A interação com a página falhou.",
});

/** Key name to its Windows virtual key code. */
export const KEYS = new Map([
  ["Enter", 13],
  ["Tab", 9],
  ["Escape", 27],
  ["ArrowDown", 40],
  ["ArrowUp", 38],
  ["ArrowLeft", 37],
  ["ArrowRight", 39],
  ["Backspace", 8],
  ["Delete", 46],
  ["Home", 36],
  ["End", 35],
]);

/**
 * @param {string} platform
 * @param {NodeJS.ProcessEnv} env
 * @returns {string[]}
 */
export function browserExecutables(platform = process.platform, env = process.env) {
  if (platform === "win32") {
    const x86 = env["ProgramFiles(x86)"] ?? "C:\\Program Files (x86)";
    const x64 = env.ProgramFiles ?? "C:\\Program Files";
    const local = env.LOCALAPPDATA ?? "";
    return [
      path.win32.join(x86, "Microsoft", "Edge", "Application", "msedge.exe"),
      path.win32.join(x64, "Microsoft", "Edge", "Application", "msedge.exe"),
      path.win32.join(local, "Google", "Chrome", "Application", "chrome.exe"),
    ];
  }
  return [
    "/usr/bin/chromium",
    "/usr/bin/chromium-browser",
    "/usr/bin/google-chrome",
    "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
  ];
}

/** @param {string} profile */
export function browserSwitches(profile) {
  return [
    "--headless=new",
    "--remote-debugging-pipe",
    `--user-data-dir=${profile}`,
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "about:blank",
  ];
}

/** @param {string} text */
function chars(text) {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}

/**
 * @param {unknown} value
 * @param {number} limit
 */
function isText(value, limit) {
  return typeof value === "string" && chars(value) <= limit;
}

/**
 * An address the browser may open: http or https, no credentials, at most
 * 2,048 characters once normalised. Answers the normalised form.
 * @param {unknown} value
 */
export function navigableUrl(value) {
  if (typeof value !== "string") throw new Error(MESSAGES.url);
  let url;
  try {
    url = new URL(value);
  } catch {
    throw new Error(MESSAGES.url);
  }
  const href = url.href;
  if (url.protocol !== "http:" && url.protocol !== "https:") throw new Error(MESSAGES.url);
  if (url.username !== "" || url.password !== "" || chars(href) > MAX_URL_CHARS) throw new Error(MESSAGES.url);
  return href;
}

/** @param {unknown} value */
function finite(value) {
  return typeof value === "number" && Number.isFinite(value);
}

// Page expressions are fixed functions; selectors and texts reach them only
// as JSON literals in the call, never as code.
/** @param {Function} fn @param {unknown[]} values */
export function pageCall(fn, ...values) {
  return `(${fn.toString()})(${values.map((value) => JSON.stringify(value)).join(", ")})`;
}

/** @param {string} selector */
function clickInPage(selector) {
  const element = document.querySelector(selector);
  if (!element) throw new Error("Elemento não encontrado");
  element.scrollIntoView({ block: "center", inline: "center" });
  /** @type {HTMLElement} */ (element).click();
  return true;
}

/** @param {string} selector @param {string} text */
function fillInPage(selector, text) {
  const element = document.querySelector(selector);
  if (!element || (element.tagName !== "INPUT" && element.tagName !== "TEXTAREA")) {
    throw new Error("Campo não encontrado");
  }
  const field = /** @type {HTMLInputElement} */ (element);
  field.focus();
  // Through the prototype's setter, which frameworks that track the value watch.
  const proto = element.tagName === "INPUT" ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
  const setter = Object.getOwnPropertyDescriptor(proto, "value")?.set;
  if (setter) setter.call(field, text);
  else field.value = text;
  field.dispatchEvent(new Event("input", { bubbles: true }));
  field.dispatchEvent(new Event("change", { bubbles: true }));
  return true;
}

/** @param {string} controls @param {number} maxText @param {number} maxElements */
function readPage(controls, maxText, maxElements) {
  /** @param {string} text @param {number} limit */
  const cut = (text, limit) => Array.from(text).slice(0, limit).join("");
  const body = document.body;
  const elements = Array.from(document.querySelectorAll(controls))
    .slice(0, maxElements)
    .map((element) => {
      const rendered = cut(String(/** @type {HTMLElement} */ (element).innerText ?? ""), 100);
      return {
        tag: element.tagName.toUpperCase(),
        id: element.getAttribute("id"),
        role: element.getAttribute("role"),
        type: element.getAttribute("type"),
        name: element.getAttribute("name"),
        label: element.getAttribute("aria-label") || rendered || element.getAttribute("placeholder"),
      };
    });
  return {
    url: location.href,
    title: document.title,
    text: body ? cut(String(body.innerText ?? ""), maxText) : "",
    elements,
  };
}

/** @param {number} ms */
function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** @param {unknown} error */
function messageOf(error) {
  return error instanceof Error ? error.message : String(error);
}

/**
 * @typedef {(browser: ManagedBrowser) => Promise<unknown>} Step
 */

/**
 * Checks an action and its arguments before anything reaches the browser;
 * answers the step that carries it out. Throws the action's own text.
 * @param {unknown} action
 * @param {Record<string, unknown>} args
 * @returns {Step}
 */
export function planAction(action, args) {
  switch (action) {
    case "snapshot":
      return async () => {};
    case "navigate": {
      const url = navigableUrl(args.url);
      return (browser) => browser.navigate(url);
    }
    case "reload":
      return (browser) => browser.send("Page.reload");
    case "back":
      return (browser) => browser.evaluate("history.back()");
    case "click":
      return planClick(args);
    case "fill": {
      if (!isText(args.selector, MAX_SELECTOR_CHARS) || !isText(args.text, MAX_TEXT_CHARS)) throw new Error(MESSAGES.fill);
      const expression = pageCall(fillInPage, args.selector, args.text);
      return (browser) => browser.evaluate(expression);
    }
    case "type": {
      if (!isText(args.text, MAX_TEXT_CHARS)) throw new Error(MESSAGES.text);
      const text = args.text;
      return (browser) => browser.send("Input.insertText", { text });
    }
    case "press":
      return planPress(args);
    default:
      throw new Error(MESSAGES.action);
  }
}

/** @param {Record<string, unknown>} args @returns {Step} */
function planClick(args) {
  const selector = args.selector;
  if (selector !== undefined && selector !== null && selector !== "") {
    if (!isText(selector, MAX_SELECTOR_CHARS)) throw new Error(MESSAGES.selector);
    const expression = pageCall(clickInPage, selector);
    return (browser) => browser.evaluate(expression);
  }
  const { x, y } = args;
  if (!finite(x) || !finite(y)) throw new Error(MESSAGES.point);
  const px = /** @type {number} */ (x);
  const py = /** @type {number} */ (y);
  if (px < 0 || px > VIEWPORT.width || py < 0 || py > VIEWPORT.height) throw new Error(MESSAGES.point);
  return async (browser) => {
    const mouse = { x: px, y: py, button: "left", clickCount: 1 };
    await browser.send("Input.dispatchMouseEvent", { type: "mousePressed", ...mouse });
    await browser.send("Input.dispatchMouseEvent", { type: "mouseReleased", ...mouse });
  };
}

/** @param {Record<string, unknown>} args @returns {Step} */
function planPress(args) {
  const key = args.key;
  if (key === "SelectAll") {
    return async (browser) => {
      await browser.send("Input.dispatchKeyEvent", { type: "keyDown", key: "a", code: "KeyA", commands: ["selectAll"] });
      await browser.send("Input.dispatchKeyEvent", { type: "keyUp", key: "a", code: "KeyA" });
    };
  }
  if (typeof key !== "string" || !KEYS.has(key)) throw new Error(MESSAGES.key);
  const code = KEYS.get(key);
  const modifiers = args.shift === true ? 8 : 0;
  const event = { key, windowsVirtualKeyCode: code, modifiers };
  const down = key === "Enter" ? { ...event, text: "\r", unmodifiedText: "\r" } : event;
  return async (browser) => {
    await browser.send("Input.dispatchKeyEvent", { type: "keyDown", ...down });
    await browser.send("Input.dispatchKeyEvent", { type: "keyUp", ...event });
  };
}

/**
 * The browser's answer to a page action's failure: its own message, else ours.
 * @param {any} error
 */
function protocolError(error) {
  return new Error(String(error?.message ?? MESSAGES.page));
}

export class ManagedBrowser {
  /** @param {string} profile the browser's user-data folder */
  constructor(profile) {
    this.profile = profile;
    this.nextId = 1;
    /** @type {Map<number, {session: string | null, resolve: (value: any) => void, reject: (error: Error) => void, timer: NodeJS.Timeout}>} */
    this.pending = new Map();
    /** @type {MessagePipe | null} */
    this.pipe = null;
    /** The page's protocol session; page calls go to it. @type {string | null} */
    this.session = null;
    /** @type {import("node:child_process").ChildProcess | null} */
    this.child = null;
    /** @type {Promise<unknown>} */
    this.chain = Promise.resolve();
  }

  /**
   * Runs one action after the previous one has settled, whatever its outcome.
   * @param {unknown} action
   * @param {unknown} args
   */
  action(action, args) {
    const run = this.chain.then(() => this.run(action, args));
    this.chain = run.then(
      () => undefined,
      () => undefined,
    );
    return run;
  }

  /** @param {unknown} action @param {unknown} args */
  async run(action, args) {
    if (action === "stop") {
      await this.close();
      return { running: false };
    }
    const given = args !== null && typeof args === "object" ? /** @type {Record<string, unknown>} */ (args) : {};
    const step = planAction(action, given);
    await this.start();
    await step(this);
    if (action !== "snapshot") await delay(SETTLE_MS);
    return this.pageResult();
  }

  async start() {
    if (this.pipe?.open && this.session) return;
    try {
      if (!this.pipe?.open) await this.launch();
      await this.attachPage();
    } catch (error) {
      await this.close();
      throw error;
    }
  }

  async launch() {
    // A global WebSocket marks Node.js 22, the version these scripts are written for.
    if (typeof globalThis.WebSocket !== "function") throw new Error(MESSAGES.node);
    mkdirSync(this.profile, { recursive: true });
    // Left by a browser of an older host that listened on a port.
    rmSync(path.join(this.profile, "DevToolsActivePort"), { force: true });
    const executable = browserExecutables().find((candidate) => existsSync(candidate));
    if (!executable) throw new Error(MESSAGES.noBrowser);
    // Its own process group, so that closing it ends every process it made.
    const child = spawn(executable, browserSwitches(this.profile), {
      stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"],
      windowsHide: true,
      detached: process.platform !== "win32",
    });
    this.child = child;
    const pipe = new MessagePipe(
      /** @type {import("node:stream").Writable} */ (child.stdio[3]),
      /** @type {import("node:stream").Readable} */ (child.stdio[4]),
      { onMessage: (text) => this.receive(text), onClose: () => this.dropped(pipe) },
    );
    this.pipe = pipe;
    /** @type {Promise<never>} */
    const failed = new Promise((_, reject) => {
      child.once("error", reject);
      child.once("exit", () => reject(new Error(MESSAGES.closed)));
    });
    failed.catch(() => undefined);
    child.once("exit", () => pipe.close());
    // The browser answers its first call once it is up.
    await Promise.race([failed, this.call("Browser.getVersion", {}, null, START_LIMIT_MS, MESSAGES.late)]);
  }

  /** Opens a session on the browser's first page, or on a new one when it has none. */
  async attachPage() {
    const listed = await this.call("Target.getTargets", {}, null);
    const pages = Array.isArray(listed?.targetInfos) ? listed.targetInfos.filter((/** @type {any} */ t) => t?.type === "page") : [];
    let targetId = pages[0]?.targetId;
    if (pages.length === 0) targetId = (await this.call("Target.createTarget", { url: "about:blank" }, null))?.targetId;
    if (typeof targetId !== "string") throw new Error(MESSAGES.target);
    const attached = await this.call("Target.attachToTarget", { targetId, flatten: true }, null);
    if (typeof attached?.sessionId !== "string") throw new Error(MESSAGES.target);
    this.session = attached.sessionId;
    await this.send("Page.enable");
    await this.send("Emulation.setDeviceMetricsOverride", { ...VIEWPORT, deviceScaleFactor: 1, mobile: false });
  }

  /** @param {string} text */
  receive(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    if (message?.method === "Target.detachedFromTarget" && message.params?.sessionId === this.session) {
      this.lostSession(message.params.sessionId);
      return;
    }
    const waiting = message && typeof message === "object" ? this.pending.get(message.id) : undefined;
    if (!waiting) return;
    this.pending.delete(message.id);
    clearTimeout(waiting.timer);
    if (message.error) waiting.reject(protocolError(message.error));
    else waiting.resolve(message.result);
  }

  /**
   * The page went away (closed or crashed): its calls fail, and the next
   * action opens a session on a page again.
   * @param {string} session
   */
  lostSession(session) {
    this.session = null;
    for (const [id, waiting] of this.pending) {
      if (waiting.session !== session) continue;
      this.pending.delete(id);
      clearTimeout(waiting.timer);
      waiting.reject(new Error(MESSAGES.closed));
    }
  }

  /** @param {MessagePipe} pipe */
  dropped(pipe) {
    if (this.pipe !== pipe) return;
    this.pipe = null;
    this.session = null;
    for (const [id, waiting] of this.pending) {
      this.pending.delete(id);
      clearTimeout(waiting.timer);
      waiting.reject(new Error(MESSAGES.closed));
    }
    // A browser that sent more than a message may hold is not kept running
    // without its pipe: it goes with whatever it started.
    if (pipe.overflowed && this.child) signalGroup(this.child, "SIGKILL");
  }

  /**
   * One protocol call to the page; its result, or the browser's error message.
   * @param {string} method
   * @param {Record<string, unknown>} params
   * @returns {Promise<any>}
   */
  send(method, params = {}) {
    if (!this.session) return Promise.reject(new Error(MESSAGES.closed));
    return this.call(method, params, this.session);
  }

  /**
   * One protocol call to the page's session, or to the browser itself.
   * @param {string} method
   * @param {Record<string, unknown>} params
   * @param {string | null} session
   * @returns {Promise<any>}
   */
  call(method, params, session, limitMs = CALL_LIMIT_MS, lateMessage = `Tempo limite no browser: ${method}`) {
    const pipe = this.pipe;
    if (!pipe?.open) return Promise.reject(new Error(MESSAGES.closed));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(lateMessage));
      }, limitMs);
      this.pending.set(id, { session, resolve, reject, timer });
      pipe.write(JSON.stringify(session ? { id, method, params, sessionId: session } : { id, method, params }));
    });
  }

  /** @param {string} expression */
  async evaluate(expression) {
    const answer = await this.send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true });
    if (answer?.exceptionDetails) throw new Error(answer.exceptionDetails.text || MESSAGES.page);
    return answer?.result?.value;
  }

  /** @param {string} url */
  async navigate(url) {
    const answer = await this.send("Page.navigate", { url });
    if (answer?.errorText) throw new Error(answer.errorText);
    for (let i = 0; i < LOAD_POLLS; i++) {
      await delay(LOAD_POLL_MS);
      // The page may be between documents; that is still loading.
      const state = await this.evaluate("document.readyState").catch(() => "");
      if (state === "complete") return;
    }
  }

  async pageResult() {
    const page = await this.evaluate(pageCall(readPage, CONTROLS, MAX_PAGE_TEXT, MAX_ELEMENTS));
    const shot = await this.send("Page.captureScreenshot", { format: "jpeg", quality: 70, captureBeyondViewport: false });
    return {
      running: true,
      url: page?.url ?? "",
      title: page?.title ?? "",
      text: page?.text ?? "",
      elements: Array.isArray(page?.elements) ? page.elements : [],
      screenshot: shot?.data ?? "",
      width: VIEWPORT.width,
      height: VIEWPORT.height,
    };
  }

  /**
   * Passes a signal that ends the host on to the browser's group, which no
   * longer shares the host's: it goes as the host does, not after.
   * @param {NodeJS.Signals} signal
   */
  forward(signal) {
    const child = this.child;
    if (!child || child.exitCode !== null || child.signalCode !== null || process.platform === "win32") return;
    signalGroup(child, signal);
  }

  async close() {
    const pipe = this.pipe;
    const child = this.child;
    let asked = false;
    if (pipe?.open) {
      // A browser too busy to answer soon is ended below all the same.
      await this.call("Browser.close", {}, null, EXIT_WAIT_MS).catch(() => undefined);
      pipe.close();
      asked = true;
    }
    this.pipe = null;
    this.session = null;
    this.child = null;
    if (!child) return;
    // The next browser starts on the same profile, which this one must have
    // let go of first.
    const gone = child.exitCode !== null || child.signalCode !== null;
    const exited = gone ? Promise.resolve(true) : new Promise((resolve) => child.once("exit", () => resolve(true)));
    const left = asked && (await Promise.race([exited, delay(EXIT_WAIT_MS).then(() => false)]));
    // Also whatever it started and left behind.
    signalGroup(child, "SIGKILL");
    if (!left) await Promise.race([exited, delay(EXIT_WAIT_MS)]);
  }
}

/**
 * `signal` to the browser's whole group (on Windows, where it has none of
 * its own, to the browser alone).
 * @param {import("node:child_process").ChildProcess} child @param {NodeJS.Signals} signal
 */
function signalGroup(child, signal) {
  try {
    if (process.platform !== "win32" && child.pid) process.kill(-child.pid, signal);
    else child.kill(signal);
  } catch {
    // The group has gone; the browser alone, should it not have.
    child.kill(signal);
  }
}

export { messageOf };
