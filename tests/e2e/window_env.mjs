// What every real-window test shares: a test folder of its own with the
// window's environment pointing inside it, the window's start under
// WebKitWebDriver, numbered screenshots and the page helpers.
//
//   const { root } = testFolder("tarvo-e2e-x-");
//   const xvfb = await startXvfb();
//   const driver = await startDriver({ env: windowEnvironment({ display: xvfb.display, root, extra: { FAKE_VUND_REPLY: "…" } }) });
//   const s = await openWindow(driver);
//   const page = windowPage(() => s, shotsFolder("workspace"));
//   await page.fill("[data-testid=mcp-args]", "-y\n@mcp/arquivos");
//   await s.until(has("[data-testid=mcp-server]", "arquivos"));
//   await page.shot("mcp-adicionado");
//   after(() => closeWindow({ session: s, driver, xvfb, root }));
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { sleep } from "./webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

// The built tarvo (ctest names it).
export const exe = process.env.TARVO_EXE;

// Where the window looks for other agents' folders and settings, for its own
// agent's, or for a test hook: none of them comes from the developer's
// session, so the window sees only what is inside the test folder.
const OUTSIDE = [
  "WAYLAND_DISPLAY",
  "USERPROFILE",
  "LOCALAPPDATA",
  "CLAUDE_CONFIG_DIR",
  "CODEX_HOME",
  "ZEVO_CONFIG_DIR",
  "ZEVO_CODING_AGENT_DIR",
  "ZEVO_CODING_AGENT_SESSION_DIR",
  "ZEVO_PROFILE",
  "VUND_PROFILE",
  "VUND_BINARY",
  "HINDSIGHT_API_URL",
  "HINDSIGHT_API_TOKEN",
  "XDG_BIN_HOME",
  "XDG_DESKTOP_DIR",
  "XDG_DOCUMENTS_DIR",
  "XDG_DOWNLOAD_DIR",
  "XDG_MUSIC_DIR",
  "XDG_PICTURES_DIR",
  "XDG_PUBLICSHARE_DIR",
  "XDG_TEMPLATES_DIR",
  "XDG_VIDEOS_DIR",
  "TARVO_DEVTOOLS",
  "TARVO_AUTOMATION",
  "TARVO_PERMISSIONS_FILE",
];
const OUTSIDE_PREFIXES = ["TARVO_TEST_", "FAKE_VUND_"];

// The fake agent's folder (tests/fixtures/bin).
export const fakeAgentFolder = path.join(here, "../fixtures/bin");

// The Builder's host as the window starts it: the fake `node` of
// tests/fixtures/builder, first on the PATH, runs the test host in `mode`
// (FAKE_HOST_MODE) with the node that runs this test. Its `bin` and `extra`
// go to windowEnvironment.
export function builderHost(mode) {
  const fixtures = path.join(here, "../fixtures/builder");
  return {
    bin: [fixtures],
    extra: { FAKE_NODE_REAL: process.execPath, FAKE_NODE_HOST: path.join(fixtures, "test-host.mjs"), FAKE_HOST_MODE: mode },
  };
}

// A new folder under `parent` with the home, runtime and temporary folders
// the window needs (private, as XDG_RUNTIME_DIR must be).
export function testFolder(prefix, parent = tmpdir()) {
  const root = mkdtempSync(path.join(parent, prefix));
  for (const dir of ["home", "runtime", "tmp"]) mkdirSync(path.join(root, dir), { mode: 0o700 });
  return { root, home: path.join(root, "home") };
}

// The screenshots' folder of one test, emptied.
export function shotsFolder(name) {
  const out = path.join(process.env.TARVO_E2E_OUT ?? path.join(tmpdir(), "tarvo-e2e-shots"), name);
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out, { recursive: true });
  return out;
}

// The environment of a window whose every folder is inside `root` (a
// testFolder), with the fake agent of tests/fixtures first on the PATH after
// the test's own `bin` folders (`agent: false` leaves it out: no agent
// installed). `extra` comes last; an undefined value removes the variable.
export function windowEnvironment({ display, root, home = path.join(root, "home"), bin = [], agent = true, extra = {} }) {
  const env = {
    ...process.env,
    DISPLAY: display,
    GDK_BACKEND: "x11",
    HOME: home,
    VUND_STUDIO_DATA_DIR: path.join(root, "data"),
    XDG_DATA_HOME: path.join(root, "xdg-data"),
    XDG_CACHE_HOME: path.join(root, "xdg-cache"),
    XDG_CONFIG_HOME: path.join(root, "xdg-config"),
    XDG_STATE_HOME: path.join(root, "xdg-state"),
    XDG_RUNTIME_DIR: path.join(root, "runtime"),
    TMPDIR: path.join(root, "tmp"),
    PATH: [...bin, ...(agent ? [fakeAgentFolder] : []), process.env.PATH].join(":"),
    ASAN_OPTIONS: "detect_leaks=0",
    NO_AT_BRIDGE: "1",
    // No session bus: X11 autolaunch would start bus daemons that outlive the window.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(root, "no-bus")}`,
  };
  for (const name of Object.keys(env)) if (OUTSIDE.includes(name) || OUTSIDE_PREFIXES.some((p) => name.startsWith(p))) delete env[name];
  for (const [name, value] of Object.entries(extra)) {
    if (value === undefined) delete env[name];
    else env[name] = value;
  }
  return env;
}

// Starts the window and says on its stderr how it ended (see the script).
const launcher = path.join(here, "window_launcher.sh");

// A window started by the driver, once its page says it is ready.
export async function openWindow(driver) {
  const s = await driver.session({ binary: launcher, args: [exe, "--automation"] });
  await s.until("return document.documentElement.dataset.ready === '1'", { timeoutMs: 90000, what: "the page to start" });
  return s;
}

// Tears down what a test started, window first and its folder last; a part
// that never started is passed over, and one that fails to end does not
// keep the others from ending. Called from `after` (or `t.after`): a
// failure here is reported beside the test's own, never instead of it.
// `lastShot`, a screenshots folder, keeps the window as the last step left
// it (99-fim.png) for a failure's report; `servers` are the test's own
// (an HTTP server's `close`, a release host's `stop`).
export async function closeWindow({ session, driver, xvfb, servers = [], root, lastShot }) {
  const failed = [];
  const step = async (what, end) => {
    try {
      await end();
    } catch (error) {
      failed.push(new Error(`${what}: ${error.message}`, { cause: error }));
    }
  };
  // An X server that ended under the test takes the window with it.
  const x = xvfb?.child;
  if (x && (x.exitCode !== null || x.signalCode !== null)) {
    failed.push(new Error(`the X server ended during the test (${x.signalCode ?? `status ${x.exitCode}`}); it printed: ${JSON.stringify(xvfb.output.slice(-2000))}`));
  }
  // Taken only if the window is still there to be taken.
  if (session && lastShot) await session.screenshot(path.join(lastShot, "99-fim.png")).catch(() => {});
  if (session) await step("closing the window", () => session.close());
  if (driver) await step("stopping WebKitWebDriver", () => driver.stop());
  if (xvfb) await step("stopping Xvfb", () => xvfb.stop());
  for (const server of servers) if (server) await step("stopping a server", () => (server.stop ? server.stop() : server.close()));
  if (root) await step("removing the test folder", () => rmSync(root, { recursive: true, force: true }));
  if (failed.length) throw new AggregateError(failed, failed.map((e) => e.message).join("; "));
}

export function write(file, text) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

// Page checks for `session.until`.
export const has = (selector, text) =>
  `return [...document.querySelectorAll(${JSON.stringify(selector)})].some((e) => e.textContent.includes(${JSON.stringify(text)}))`;
export const is = (selector, text) => `return document.querySelector(${JSON.stringify(selector)})?.textContent.trim() === ${JSON.stringify(text)}`;
// The open chat's agent status (ready, superseded, …).
export const chip = "return document.querySelector('[data-testid=status-chip]')?.dataset.status";

// Helpers bound to the test's session (read when called: the session starts
// after the helpers are made) and to its screenshot folder.
export function windowPage(session, out) {
  let steps = 0;
  // Clicks through whatever floats above (a notice that has not faded yet),
  // and where the layout moves under a pointer.
  async function press(selector) {
    const s = session();
    await s.waitForEnabled(selector);
    await s.execute("document.querySelector(arguments[0]).click(); return 1", selector);
  }
  // Fills and sends the sidebar's new-project form.
  async function submitNewProject(name, folder) {
    const s = session();
    await s.click("[data-testid=new-project]");
    await s.type("[data-testid=new-project-name]", name);
    await s.type("[data-testid=new-project-folder]", folder);
    await s.click("[data-testid=new-project-create]");
  }
  // A new project whose first chat is open and whose agent is ready.
  async function newProjectChat(name, folder) {
    const s = session();
    await submitNewProject(name, folder);
    await s.until("return document.querySelector('[data-testid=chat-title]')?.textContent === 'Nova sessão'");
    await s.until(`${chip} === 'ready'`, { what: "the chat's agent" });
  }
  return {
    // NN-name.png, numbered in the order taken.
    async shot(name) {
      const s = session();
      // The window paints on its own schedule: let two frames pass first.
      await s.executeAsync("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));");
      await sleep(300);
      await s.screenshot(path.join(out, `${String(++steps).padStart(2, "0")}-${name}.png`));
    },
    // Opens a tab of the manager. A notice that comes or goes above the tabs
    // moves them, and a pointer click aimed before the move lands elsewhere.
    async managerTab(id) {
      const tab = `[data-testid=manager-tab-${id}]`;
      await press(tab);
      await session().until(`return document.querySelector(${JSON.stringify(tab)})?.getAttribute("aria-selected") === "true"`, { what: `the ${id} tab` });
      // Each page is loaded when first shown.
      await session().until("return !document.querySelector('[data-testid=manager] [data-testid=view-loading]')", { what: `the ${id} page loaded` });
    },
    // Picks a radio button or check box and waits until it is checked: a
    // pointer click can land elsewhere while the layout moves.
    async choose(selector) {
      const s = session();
      if (!(await s.execute("return document.querySelector(arguments[0])?.checked === true", selector))) await press(selector);
      await s.until(`return document.querySelector(${JSON.stringify(selector)})?.checked === true`, { what: `${selector} checked` });
    },
    // Sets a field's value as typing would (WebDriver drops line feeds in text areas).
    async fill(selector, text) {
      const s = session();
      await s.waitFor(selector);
      await s.execute(
        "const e = document.querySelector(arguments[0]); e.focus(); e.value = arguments[1]; e.dispatchEvent(new Event('input', { bubbles: true })); return 1",
        selector,
        text,
      );
    },
    press,
    submitNewProject,
    newProjectChat,
    // Notices sit above the composer; those of earlier steps are closed so
    // that none covers a control a later step clicks.
    async dismissNotices() {
      await session().execute("document.querySelectorAll('.notice-toast .icon-button').forEach((b) => b.click()); return 1");
    },
    // Keys to whatever has the focus, as a person types them, after an
    // optional chord (keys held down together, then released).
    async typeKeys(text, chord = []) {
      const actions = [];
      for (const key of chord) actions.push({ type: "keyDown", value: key });
      for (const key of [...chord].reverse()) actions.push({ type: "keyUp", value: key });
      for (const key of text) actions.push({ type: "keyDown", value: key }, { type: "keyUp", value: key });
      await session().command("POST", "/actions", { actions: [{ type: "key", id: "teclado", actions }] });
    },
    // One of the chat header's actions (Projeto, Terminal, Resumir, …), from
    // its menu when the header has folded them into it.
    async chatAction(testId) {
      const s = session();
      const selector = `[data-testid=${testId}]`;
      // Found and clicked in one step: the header may fold in between two.
      const clicked = await s.execute(`const e = document.querySelector(${JSON.stringify(selector)}); if (!e) return false; e.click(); return true`);
      if (clicked) return;
      await s.click("[data-testid=chat-menu]");
      await s.click(selector);
    },
    // One key pressed while the modifiers are held (Ctrl+, is shortcut(",", [CTRL])).
    async shortcut(key, modifiers) {
      const actions = [
        ...modifiers.map((m) => ({ type: "keyDown", value: m })),
        { type: "keyDown", value: key },
        { type: "keyUp", value: key },
        ...[...modifiers].reverse().map((m) => ({ type: "keyUp", value: m })),
      ];
      await session().command("POST", "/actions", { actions: [{ type: "key", id: "teclado", actions }] });
    },
  };
}
