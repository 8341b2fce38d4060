// A small W3C WebDriver client for driving the real tarvo window through
// WebKitWebDriver, plus the processes around it (Xvfb, the driver).
//
//   const xvfb = await startXvfb();
//   const driver = await startDriver({ display: xvfb.display, env });
//   const s = await driver.session({ binary: "/path/tarvo", args: ["--automation"] });
//   await s.waitFor("[data-testid=sidebar]");
//   await s.click("[data-testid=new-project]");
//   await s.screenshot("/tmp/step.png");
//   await s.close(); await driver.stop(); await xvfb.stop();
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import net from "node:net";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const SHOT_NUDGE = `
  const on = arguments[0];
  let pixel = document.getElementById("__webdriver_shot__");
  if (!on) { pixel?.remove(); return 1; }
  if (!pixel) {
    pixel = document.createElement("div");
    pixel.id = "__webdriver_shot__";
    pixel.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
    document.documentElement.appendChild(pixel);
    let n = 0;
    const step = () => { if (!pixel.isConnected) return; pixel.style.background = n++ % 2 ? "rgba(0,0,0,0.01)" : "rgba(0,0,0,0.02)"; requestAnimationFrame(step); };
    step();
  }
  return 1;`;

// The WebDriver codes of the keys the suites press (the protocol's own
// private-use characters), named once for every suite.
export const KEY = Object.freeze({
  TAB: "\uE004",
  ENTER: "\uE007",
  CTRL: "\uE009",
  ALT: "\uE00A",
  ESC: "\uE00C",
  END: "\uE010",
  HOME: "\uE011",
  LEFT: "\uE012",
  UP: "\uE013",
  RIGHT: "\uE014",
});

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

function track(child, name) {
  let output = "";
  child.stdout?.on("data", (d) => (output = (output + d).slice(-20000)));
  child.stderr?.on("data", (d) => (output = (output + d).slice(-20000)));
  return {
    child,
    get output() {
      return output;
    },
    // Ends the process group; answers once the process has ended (or after
    // a few seconds at the most), so that what follows may remove its files.
    stop() {
      if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
      const ended = new Promise((resolve) => {
        child.once("exit", resolve);
        setTimeout(resolve, 5000).unref();
      });
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {
        child.kill("SIGTERM");
      }
      setTimeout(() => {
        try {
          process.kill(-child.pid, "SIGKILL");
        } catch {}
      }, 3000).unref();
      return ended;
    },
    name,
  };
}

// An X server of its own on a display number it picks (-displayfd), with a
// screen of `screen` pixels.
export function startXvfb({ screen = "1600x1000" } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", `${screen}x24`, "-nolisten", "tcp"], {
      // Its stderr is kept: a server that ends under a test says why there.
      stdio: ["ignore", "pipe", "pipe"],
      detached: true,
    });
    let said = "";
    child.stderr.on("data", (d) => (said = (said + d).slice(-20000)));
    let text = "";
    // One that never reports is not left running.
    const timer = setTimeout(() => {
      track(child, "Xvfb").stop();
      reject(new Error("Xvfb did not report its display"));
    }, 20000);
    child.stdout.on("data", (d) => {
      text += d;
      if (text.includes("\n")) {
        clearTimeout(timer);
        const handle = track(child, "Xvfb");
        handle.display = ":" + text.trim();
        Object.defineProperty(handle, "output", { get: () => said });
        resolve(handle);
      }
    });
    child.on("error", reject);
  });
}

// Whether the driver at `base` answers its status before `child` ends or a
// minute passes.
async function answers(base, child) {
  const end = Date.now() + 60000;
  while (Date.now() < end && child.exitCode === null && child.signalCode === null) {
    try {
      if ((await fetch(`${base}/status`, { signal: AbortSignal.timeout(2000) })).ok) return true;
    } catch {}
    await sleep(100);
  }
  return false;
}

// WebKitWebDriver on a free loopback port; `env` is what tarvo will see.
// The port was free a moment before the driver binds it: one that another
// process took meanwhile ends the driver at once, and another port is tried.
export async function startDriver({ env }) {
  let handle, base;
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env,
      stdio: ["ignore", "pipe", "pipe"],
      detached: true,
    });
    handle = track(child, "WebKitWebDriver");
    base = `http://127.0.0.1:${port}`;
    if (await answers(base, child)) break;
    await handle.stop();
    if (attempt === 3) throw new Error(`WebKitWebDriver did not answer: ${handle.output}`);
  }
  return {
    ...handle,
    stop: handle.stop,
    async session({ binary, args = [], timeoutMs = 120000 }) {
      const body = {
        capabilities: {
          alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
        },
      };
      const answer = await request(base, "POST", "/session", body, timeoutMs);
      return new Session(base, answer.sessionId, () => handle.output);
    },
  };
}

async function request(base, method, path, body, timeoutMs = 60000) {
  const response = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  const json = text ? JSON.parse(text) : {};
  if (!response.ok) {
    const v = json.value ?? {};
    const error = new Error(`${method} ${path}: ${v.error ?? response.status}: ${v.message ?? text}`);
    error.webdriver = v.error;
    throw error;
  }
  return json.value;
}

export class Session {
  // `output`: what the driver and the window it started printed last.
  constructor(base, id, output = () => "") {
    this.base = base;
    this.id = id;
    this.output = output;
  }
  async command(method, path, body, timeoutMs) {
    try {
      if (method === "GET" && path === "/screenshot") return await this.screenshotData(timeoutMs);
      return await request(this.base, method, `/session/${this.id}${path}`, body, timeoutMs);
    } catch (error) {
      if (await this.ended(error)) {
        // The launcher's last line comes just after the driver has seen the end.
        for (let i = 0; i < 50 && !this.output().includes("the window ended"); i++) await sleep(100);
        error.message += `; the window has ended, and printed last: ${JSON.stringify(this.output().slice(-4000))}`;
      }
      throw error;
    }
  }
  // Whether `error` comes of a window that has ended (or its X server): the
  // driver answers the command under way with an unknown error, and every
  // later one with an invalid session. What the window printed says how
  // (see window_launcher.sh).
  async ended(error) {
    if (error.message.includes("; the window has ended")) return false;
    if (error.webdriver === "invalid session id") return true;
    if (error.webdriver !== "unknown error") return false;
    return request(this.base, "GET", `/session/${this.id}/title`, undefined, 20000).then(
      () => false,
      (probe) => probe.webdriver === "invalid session id",
    );
  }
  // Without compositing (the window's way where GL is software only),
  // WebKit answers a screenshot after its next drawing, which a still page
  // never makes: one corner pixel, all but transparent, changes at every
  // frame while the screenshot is taken.
  async screenshotData(timeoutMs) {
    await this.execute(SHOT_NUDGE, true).catch(() => {});
    try {
      return await request(this.base, "GET", `/session/${this.id}/screenshot`, undefined, timeoutMs);
    } finally {
      await this.execute(SHOT_NUDGE, false).catch(() => {});
    }
  }
  // Runs a function body in the page: `return document.title`.
  execute(script, ...args) {
    return this.command("POST", "/execute/sync", { script, args });
  }
  executeAsync(script, ...args) {
    return this.command("POST", "/execute/async", { script, args });
  }
  async find(selector) {
    const found = await this.command("POST", "/element", { using: "css selector", value: selector });
    return found[ELEMENT];
  }
  async findAll(selector) {
    const found = await this.command("POST", "/elements", { using: "css selector", value: selector });
    return found.map((e) => e[ELEMENT]);
  }
  // Polls `check` (a page function body returning a truthy value) until it
  // holds; answers its value.
  async until(check, { timeoutMs = 30000, what = check } = {}) {
    const end = Date.now() + timeoutMs;
    let last;
    while (Date.now() < end) {
      try {
        last = await this.execute(check);
        if (last) return last;
      } catch (error) {
        last = error.message;
      }
      await sleep(100);
    }
    throw new Error(`timed out waiting for: ${what} (last: ${JSON.stringify(last)})${await this.shownErrors()}`);
  }
  // The error texts the page shows, for a failure's message: a wait that
  // times out often does so because the page said why.
  async shownErrors() {
    const texts = await this.execute(
      "return [...document.querySelectorAll('[role=alert], .error-text')].map((e) => e.textContent.trim()).filter(Boolean).slice(0, 5);",
    ).catch(() => []);
    return texts.length ? `; the page shows: ${texts.map((t) => JSON.stringify(t)).join(", ")}` : "";
  }
  waitFor(selector, options = {}) {
    return this.until(`return !!document.querySelector(${JSON.stringify(selector)})`, { what: selector, ...options });
  }
  // Waits for `selector` to be there and enabled: a click on a disabled
  // control is lost without a word.
  waitForEnabled(selector, options = {}) {
    return this.until(`const e = document.querySelector(${JSON.stringify(selector)}); return !!e && !e.matches(":disabled");`, {
      what: `${selector} enabled`,
      ...options,
    });
  }
  async click(selector) {
    await this.waitForEnabled(selector);
    const id = await this.find(selector);
    await this.command("POST", `/element/${id}/click`, {});
  }
  async type(selector, text, { clear = true } = {}) {
    await this.waitFor(selector);
    const id = await this.find(selector);
    if (clear) await this.command("POST", `/element/${id}/clear`, {});
    await this.command("POST", `/element/${id}/value`, { text });
  }
  async keys(selector, text) {
    const id = await this.find(selector);
    await this.command("POST", `/element/${id}/value`, { text });
  }
  text(selector) {
    return this.execute(`const e = document.querySelector(arguments[0]); return e ? e.textContent : null;`, selector);
  }
  async screenshot(path) {
    const data = await this.command("GET", "/screenshot");
    writeFileSync(path, Buffer.from(data, "base64"));
  }
  async close() {
    try {
      await request(this.base, "DELETE", `/session/${this.id}`, undefined, 20000);
    } catch {}
  }
}
