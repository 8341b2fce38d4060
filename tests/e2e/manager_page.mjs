// What the manager's real-window tests share: the window's environment in a
// test folder of its own, numbered screenshots and the page helpers.
//
//   const env = managerEnvironment({ display: xvfb.display, root, home, extra: { FAKE_VUND_…: "…" } });
//   const page = managerPage(() => s, out);
//   await page.fill("[data-testid=mcp-args]", "-y\n@mcp/arquivos");
//   await s.until(has("[data-testid=mcp-server]", "arquivos"));
//   await page.shot("mcp-adicionado");
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { sleep } from "./webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

// Every folder the window writes is inside `root`; the outside agents' own
// settings and profiles are not seen.
export function managerEnvironment({ display, root, home, extra = {} }) {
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
    PATH: `${path.join(here, "../fixtures/bin")}:${process.env.PATH}`,
    ASAN_OPTIONS: "detect_leaks=0",
    NO_AT_BRIDGE: "1",
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(root, "no-bus")}`,
    ...extra,
  };
  for (const name of ["WAYLAND_DISPLAY", "VUND_BINARY", "TARVO_DEVTOOLS", "CLAUDE_CONFIG_DIR", "CODEX_HOME", "ZEVO_CONFIG_DIR", "VUND_PROFILE", "ZEVO_PROFILE"]) delete env[name];
  return env;
}

export function write(file, text) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

export const has = (selector, text) =>
  `return [...document.querySelectorAll(${JSON.stringify(selector)})].some((e) => e.textContent.includes(${JSON.stringify(text)}))`;
export const is = (selector, text) => `return document.querySelector(${JSON.stringify(selector)})?.textContent.trim() === ${JSON.stringify(text)}`;

// Helpers bound to the test's session (read when called: the session starts
// after the helpers are made) and to its screenshot folder.
export function managerPage(session, out) {
  let steps = 0;
  return {
    async shot(name) {
      const s = session();
      // The window paints on its own schedule: let two frames pass first.
      await s.executeAsync("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(1)));");
      await sleep(300);
      await s.screenshot(path.join(out, `${String(++steps).padStart(2, "0")}-${name}.png`));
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
    // Clicks through whatever floats above (a notice that has not faded yet).
    async press(selector) {
      const s = session();
      await s.waitFor(selector);
      await s.execute("document.querySelector(arguments[0]).click(); return 1", selector);
    },
  };
}
