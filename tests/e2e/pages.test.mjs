// Every page of the real window as a user meets it, in both themes and at
// two sizes (1920×1080 and 1024×700): the chat, each side-panel tab, each
// Settings section and each manager page, with a screenshot of each kept in
// TARVO_E2E_OUT/pages. On the way: the window starts dark when GTK_THEME
// asks for it, Settings switches between Sistema, Claro and Escuro, the first
// screen explains "Ambiente local", the new-project form takes the focus and
// gives it back to "+" on Esc, every side-panel tab has a shortcut that can
// be typed (Alt+0 and Alt+- included), the tab rows move with the arrows,
// Home and End, each one Tab stop, and the browser panel says before a try
// that the Node.js here is too old.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { KEY, startDriver, startXvfb } from "./webdriver.mjs";
import { chip, closeWindow, exe, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage } from "./window_env.mjs";

const { ALT, ESC, RIGHT, LEFT, HOME, END } = KEY;
const SIZES = [
  [1920, 1080],
  [1024, 700],
];
// The ground colour of each theme, as the style sheet sets it.
const GROUND = { dark: "rgb(17, 21, 29)", light: "rgb(243, 245, 249)" };

let root, project, xvfb, driver, s;
const out = shotsFolder("pages");
const { typeKeys, shortcut, dismissNotices, newProjectChat, press } = windowPage(() => s, out);

const ground = "return getComputedStyle(document.body).backgroundColor";
const focused = (selector) => `return document.activeElement === document.querySelector(${JSON.stringify(selector)})`;
// The tab of a tab row that is its one Tab stop.
const tabStops = (list) => `return [...document.querySelectorAll(${JSON.stringify(`${list} [role=tab]`)})].filter((t) => t.tabIndex === 0).map((t) => t.dataset.testid)`;
// Nothing on `selector` still says it is reading.
const settled = (selector) =>
  `const e = document.querySelector(${JSON.stringify(selector)}); return !!e && !/Consultando…|Verificando…|Lendo…|Lendo o estado|Procurando o agente…|Carregando…/.test(e.textContent)`;

// Two frames: what the page drew is painted, and the effects its drawing
// scheduled have run.
const frames = () => s.executeAsync("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(1), 0)));");

// One screenshot, once the window has painted what the page holds now.
async function shot(name) {
  await frames();
  await s.screenshot(path.join(out, `${name}.png`));
}

// The window at that size, once the page has taken its layout for it.
async function resize([width, height]) {
  await s.command("POST", "/window/rect", { width, height });
  const layout = width < 1200 ? "narrow" : "wide";
  await s.until(`return window.innerWidth === ${width} && window.innerHeight === ${height} && document.querySelector('[data-testid=app]')?.dataset.layout === '${layout}'`, {
    what: `the window at ${width}×${height}`,
  });
  await frames();
}

// The page at both sizes in both themes (set on the page the way Settings
// sets it); the desktop's own theme and the large size put back after. A
// page that reads again when the layout moves (the side panel becomes a
// drawer below 1200 px) is waited for with `ready`, a page check.
async function everyLook(name, ready = "return true") {
  for (const size of SIZES) {
    await resize(size);
    await s.until(ready, { what: `${name} at ${size[0]}×${size[1]} settled` });
    for (const theme of ["dark", "light"]) {
      await s.execute("document.documentElement.dataset.theme = arguments[0]; return 1", theme);
      await s.until(`${ground} === ${JSON.stringify(GROUND[theme])}`, { what: `the ${theme} theme` });
      await shot(`${name}-${theme === "dark" ? "escuro" : "claro"}-${size[0]}x${size[1]}`);
    }
  }
  await s.execute("delete document.documentElement.dataset.theme; return 1");
  await resize(SIZES[0]);
}

function git(...args) {
  const identity = { GIT_AUTHOR_NAME: "Teste", GIT_AUTHOR_EMAIL: "teste@example.invalid", GIT_COMMITTER_NAME: "Teste", GIT_COMMITTER_EMAIL: "teste@example.invalid" };
  execFileSync("git", args, { cwd: project, env: { ...process.env, ...identity }, stdio: "ignore" });
}

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-pages-"));
  project = path.join(root, "loja");
  mkdirSync(path.join(project, "src"), { recursive: true });
  writeFileSync(path.join(project, "package.json"), JSON.stringify({ name: "loja", scripts: { test: "node --test", lint: "true" } }, null, 2));
  writeFileSync(path.join(project, "src", "carrinho.js"), "export const total = (itens) => itens.reduce((s, i) => s + i.preco, 0);\n");
  writeFileSync(path.join(project, "README.md"), "# Loja\n");
  git("init", "-q", "-b", "main");
  git("add", ".");
  git("commit", "-q", "-m", "Início");
  writeFileSync(path.join(project, "README.md"), "# Loja\n\nUma loja de exemplo.\n");
  // A Node.js that says it is 20 whatever this machine's is (the browser
  // panel's notice), and runs everything on the real one.
  const bin = path.join(root, "bin");
  mkdirSync(bin);
  writeFileSync(path.join(bin, "node"), `#!/bin/sh\nif [ "$1" = "--version" ]; then echo v20.11.0; exit 0; fi\nexec ${JSON.stringify(process.execPath)} "$@"\n`, { mode: 0o755 });
  xvfb = await startXvfb({ screen: "1920x1080" });
  driver = await startDriver({ env: windowEnvironment({ display: xvfb.display, root, bin: [bin], extra: { GTK_THEME: "Adwaita:dark" } }) });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("every page of the window, in both themes and at two sizes", { timeout: 280000 }, async (t) => {
  await t.test("starts dark as GTK_THEME asks, on a first screen that explains itself", async () => {
    s = await openWindow(driver);
    assert.equal(await s.execute("return matchMedia('(prefers-color-scheme: dark)').matches"), true, "the page is told the desktop is dark");
    await s.until(`${ground} === ${JSON.stringify(GROUND.dark)}`, { what: "the dark ground" });
    await s.until(has("[data-testid=first-screen]", "“Ambiente local” é uma pasta de trabalho do próprio Tarvo"), { what: "the first screen's hint" });
    await s.until(has("[data-testid=first-screen]", "botão +"), { what: "the pointer to +" });
    await s.until(`${chip} === 'ready'`, { what: "the default session's agent" });
    await s.until(has("[data-testid=empty-session]", "Ctrl+Enter"), { what: "the empty session's hint" });
    await everyLook("inicio");
  });

  await t.test("Settings offers Sistema, Claro and Escuro", async () => {
    await press("[data-testid=open-settings]");
    await press("[data-testid=tab-appearance]");
    await s.until("return document.querySelector('[data-testid=theme-system]')?.checked === true", { what: "Sistema chosen at first" });
    await press("[data-testid=theme-light]");
    await s.until(`${ground} === ${JSON.stringify(GROUND.light)}`, { what: "Claro" });
    await press("[data-testid=theme-dark]");
    await s.until(`${ground} === ${JSON.stringify(GROUND.dark)}`, { what: "Escuro" });
    await press("[data-testid=theme-light]");
    await press("[data-testid=theme-system]");
    await s.until(`${ground} === ${JSON.stringify(GROUND.dark)}`, { what: "Sistema, dark as the desktop" });
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=settings]')");
  });

  await t.test("the new-project form takes the focus, and Esc gives it back to +", async () => {
    await s.click("[data-testid=new-project]");
    await s.until(focused("[data-testid=new-project-name]"), { what: "the form's first field focused" });
    await typeKeys("rascunho");
    // Drawn anew in the narrow layout's drawer and back, it keeps what was typed.
    await resize(SIZES[1]);
    await s.click("[data-testid=show-sidebar]");
    await s.until("return document.querySelector('[data-testid=new-project-name]')?.value === 'rascunho'", { what: "the name typed, in the drawer" });
    await shot("novo-projeto-na-gaveta");
    await resize(SIZES[0]);
    await s.until("return document.querySelector('[data-testid=new-project-name]')?.value === 'rascunho'", { what: "the name typed, beside the chat again" });
    await s.until(focused("[data-testid=new-project-name]"), { what: "the form's first field focused again" });
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=new-project-form]')", { what: "the form closed" });
    await s.until(focused("[data-testid=new-project]"), { what: "the focus back on +" });
    await newProjectChat("Loja", project);
    await dismissNotices();
    await s.until("return !document.querySelector('[data-testid=first-screen]')", { what: "the first screen's hint gone with a project of one's own" });
  });

  await t.test("every side-panel tab by a key that can be typed, and the arrows", async () => {
    await shortcut("1", [ALT]);
    await s.waitFor("[data-testid=files-panel]");
    await shortcut("0", [ALT]);
    await s.waitFor("[data-testid=codemap-panel]");
    assert.equal(await s.execute("return document.querySelector('[data-testid=panel-map]').getAttribute('aria-selected')"), "true");
    await shortcut("-", [ALT]);
    await s.waitFor("[data-testid=browser-panel]");
    assert.match(await s.execute("return document.querySelector('[data-testid=panel-browser]').title"), /Alt\+-/);
    assert.match(await s.execute("return document.querySelector('[data-testid=panel-map]').title"), /Alt\+0/);
    // One Tab stop, the shown tab; the arrows go round the ends.
    assert.deepEqual(await s.execute(tabStops(".panel-tabs")), ["panel-browser"]);
    await s.execute("document.querySelector('[data-testid=panel-browser]').focus(); return 1");
    await typeKeys(RIGHT);
    await s.until(focused("[data-testid=panel-files]"), { what: "→ from the last tab to the first" });
    await s.waitFor("[data-testid=files-panel]");
    await typeKeys(LEFT);
    await s.until(focused("[data-testid=panel-browser]"), { what: "← back round to the last" });
    await typeKeys(HOME);
    await s.until(focused("[data-testid=panel-files]"));
    await typeKeys(END);
    await s.until(focused("[data-testid=panel-browser]"));
    await typeKeys(LEFT);
    await s.until(focused("[data-testid=panel-map]"));
    await s.waitFor("[data-testid=codemap-panel]");
    assert.deepEqual(await s.execute(tabStops(".panel-tabs")), ["panel-map"]);
    // Settings → Atalhos shows the same keys.
    await press("[data-testid=open-settings]");
    await press("[data-testid=tab-keys]");
    for (const key of ["Alt+0", "Alt+-"]) await s.until(has("[data-testid=settings-keys] kbd", key), { what: `${key} listed` });
    await s.execute("document.querySelector('[data-testid=tab-keys]').focus(); return 1");
    await typeKeys(RIGHT);
    await s.until(focused("[data-testid=tab-about]"), { what: "→ in Settings' sections" });
    await s.waitFor("[data-testid=settings-about]");
    assert.deepEqual(await s.execute(tabStops("[data-testid=settings]")), ["tab-about"]);
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=settings]')");
    // The manager's pages likewise.
    await press("[data-testid=open-manager]");
    await s.until(focused("[data-testid=manager-tab-sessions]"), { what: "the manager's shown page focused" });
    await typeKeys(END);
    await s.until(focused("[data-testid=manager-tab-agent]"));
    await s.waitFor("[data-testid=page-agent]");
    await typeKeys(RIGHT);
    await s.until(focused("[data-testid=manager-tab-sessions]"));
    assert.deepEqual(await s.execute(tabStops("[data-testid=manager]")), ["manager-tab-sessions"]);
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=manager]')");
  });

  await t.test("the chat and each side-panel tab", async () => {
    await s.execute("document.querySelector('[data-testid=close-panel]')?.click(); return 1");
    await s.until("return !document.querySelector('.side-panel')");
    await s.until(has("[data-testid=empty-session]", "Ctrl+Enter"));
    await everyLook("chat");
    const panels = [
      ["files", "files-panel"],
      ["git", "git-panel"],
      ["diagnostics", "diagnostics-panel"],
      ["templates", "templates-panel"],
      ["tools", "tools-panel"],
      ["checkpoints", "checkpoints-panel"],
      ["log", "log-panel"],
      ["graph", "graph-panel"],
      ["quality", "quality-panel"],
      ["map", "codemap-panel"],
      ["browser", "browser-panel"],
    ];
    await shortcut("1", [ALT]);
    for (const [tab, panel] of panels) {
      await press(`[data-testid=panel-${tab}]`);
      await s.waitFor(`[data-testid=${panel}]`);
      await everyLook(`painel-${tab}`, settled(`[data-testid=${panel}]`));
      if (tab === "graph") {
        // A graph that cannot be made here: said once, muted, no red error
        // and no steps that could never answer.
        await s.until(has("[data-testid=graph-no-index]", "precisa do uv.exe"), { what: "the graph's absence said once" });
        assert.equal(await s.execute("return document.querySelectorAll('[data-testid=graph-error], [data-testid=graph-back], [data-testid=graph-search]').length"), 0);
      }
    }
    await s.until(has("[data-testid=browser-node]", "o encontrado no PATH é o v20.11.0"), { what: "the browser's Node.js said before a try" });
    // What could only fail is off, and says why.
    assert.deepEqual(
      await s.execute("return ['browser-go', 'browser-snapshot', 'browser-connect'].map((id) => { const b = document.querySelector(`[data-testid=${id}]`); return [id, b.disabled, b.getAttribute('aria-describedby')]; })"),
      [["browser-go", true, "browser-node"], ["browser-snapshot", true, "browser-node"], ["browser-connect", true, "browser-node"]],
    );
    assert.equal(await s.execute("return document.querySelector('[data-testid=browser-type]').disabled"), true, "Digitar off with no text");
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=browser-panel] [aria-label^=Recarregar]').length"), 1, "one reload control");
    await s.execute("document.querySelector('[data-testid=close-panel]')?.click(); return 1");
  });

  await t.test("each Settings section", async () => {
    await press("[data-testid=open-settings]");
    for (const section of ["agent", "memory", "permissions", "catalog", "appearance", "keys", "about"]) {
      await press(`[data-testid=tab-${section}]`);
      await s.waitFor("[data-testid=settings] [role=tabpanel] > *");
      await everyLook(`configuracoes-${section}`, settled("[data-testid=settings]"));
      if (section === "memory") {
        // This agent has no memory backend set: its answer is shown, and the
        // choice that sets one stays under it.
        await s.waitFor("[data-testid=memory-error]");
        assert.equal(await s.execute("return document.querySelector('[data-testid=memory-backend]')?.value"), "", "the backend choice, nothing chosen");
      }
    }
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=settings]')");
  });

  await t.test("what was typed in Settings outlives its section and the settings closed", async () => {
    const value = (selector) => s.execute("return document.querySelector(arguments[0]).value", selector);
    await press("[data-testid=open-settings]");
    await press("[data-testid=tab-agent]");
    await s.until(settled("[data-testid=settings]"));
    const saved = await value("[data-testid=agent-binary]");
    await s.type("[data-testid=agent-binary]", "/opt/vund/bin/vund");
    await press("[data-testid=tab-catalog]");
    await s.type("[data-testid=catalog-restore-source]", "/tmp/copia-do-catalogo.sqlite3");
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=settings]')");
    await press("[data-testid=open-settings]");
    await s.until("return document.querySelector('[data-testid=catalog-restore-source]')?.value === '/tmp/copia-do-catalogo.sqlite3'", { what: "the restore path kept" });
    await press("[data-testid=tab-agent]");
    await s.until(settled("[data-testid=settings]"));
    assert.equal(await value("[data-testid=agent-binary]"), "/opt/vund/bin/vund");
    assert.equal(await s.execute("return window.__TARVO_UNSAVED__()"), "o binário do agente digitado nas configurações");
    await shot("configuracoes-binario-digitado");
    // Typed back as saved: nothing is left for the close to lose.
    await s.execute("const e = document.querySelector('[data-testid=agent-binary]'); e.value = arguments[0]; e.dispatchEvent(new Event('input', { bubbles: true })); return 1", saved);
    assert.equal(await s.execute("return window.__TARVO_UNSAVED__()"), "");
    await typeKeys(ESC);
    await s.until("return !document.querySelector('[data-testid=settings]')");
  });

  await t.test("each manager page", async () => {
    await press("[data-testid=open-manager]");
    const pages = [
      ["sessions", "page-sessions"],
      ["memory", "page-memory"],
      ["mcp", "page-mcp"],
      ["skills", "page-skills"],
      ["pipelines", "page-pipelines"],
      ["providers", "page-providers"],
      ["routing", "page-routing"],
      ["integrations", "page-integrations"],
      ["graphify", "graphify-page"],
      ["agent", "page-agent"],
    ];
    for (const [tab, page] of pages) {
      await press(`[data-testid=manager-tab-${tab}]`);
      await s.waitFor(`[data-testid=${page}]`);
      await s.until(settled(`[data-testid=${page}]`), { what: `the ${tab} page settled`, timeoutMs: 60000 });
      await everyLook(`gerenciador-${tab}`, settled(`[data-testid=${page}]`));
      if (tab === "agent") {
        // No installer for this platform: nothing is offered to look for.
        await s.until(has("[data-testid=update-check]", "Não há instalador oficial para linux/"), { what: "the platform's answer" });
        assert.equal(await s.execute("return document.querySelectorAll('[data-testid=check-update]').length"), 0, "no Procurar atualização");
      }
      if (tab === "graphify") {
        // No uv.exe here: said once, muted, with what the page would need.
        await s.until(has("[data-testid=graphify-needs-uv]", "precisa do uv.exe"), { what: "the index's need said once" });
        assert.equal(await s.execute("return document.querySelectorAll('[data-testid=graphify-setup], [data-testid=graphify-connect], .error-text').length"), 0);
      }
    }
  });
});
