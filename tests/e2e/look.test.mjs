// What the window draws, measured in it: the sidebar's news not above the
// manager; the editor's tokens, a terminal's
// colours (following a change of theme while it runs) and the placeholders'
// instructions at readable contrast in both themes; at 1024×700, the side
// panel beside the chat without covering its controls, and the conversation
// keeping its height with the goal's panel and a terminal open. Each look
// leaves a screenshot in both themes in TARVO_E2E_OUT/look.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { decodePng, textContrast } from "./pixels.mjs";
import { KEY, startDriver, startXvfb } from "./webdriver.mjs";
import { chip, closeWindow, exe, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage } from "./window_env.mjs";

let root, project, xvfb, driver, s;
const out = shotsFolder("look");
const { shot, typeKeys, shortcut, dismissNotices, submitNewProject, press, chatAction } = windowPage(() => s, out);

// The contrast of two computed colours ("rgb(…)" texts), as WCAG counts it;
// a colour with alpha is laid on the second.
const CONTRAST = `
  const parse = (c) => { const n = c.match(/[\\d.]+/g).map(Number); return { rgb: n.slice(0, 3), a: n.length > 3 ? n[3] : 1 }; };
  const over = (fg, bg) => fg.rgb.map((v, i) => v * fg.a + bg.rgb[i] * (1 - fg.a));
  const lum = (rgb) => { const [r, g, b] = rgb.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }); return 0.2126 * r + 0.7152 * g + 0.0722 * b; };
  const contrast = (fgText, bgText) => { const bg = parse(bgText); const a = lum(over(parse(fgText), bg)), b = lum(bg.rgb); return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05); };
`;
const ground = (selector) => `(() => { let e = document.querySelector(${JSON.stringify(selector)}); while (e) { const c = getComputedStyle(e).backgroundColor; if (!/rgba\\(.*, 0\\)$/.test(c) && c !== 'transparent') return c; e = e.parentElement; } return 'rgb(255, 255, 255)'; })()`;

async function setTheme(theme) {
  await s.execute("document.documentElement.dataset.theme = arguments[0]; return 1", theme);
  await s.until(`return getComputedStyle(document.body).backgroundColor === ${JSON.stringify(theme === "dark" ? "rgb(17, 21, 29)" : "rgb(243, 245, 249)")}`, { what: `the ${theme} theme` });
}

async function bothThemes(name, check) {
  for (const theme of ["dark", "light"]) {
    await setTheme(theme);
    if (check) await check(theme);
    await shot(`${name}-${theme === "dark" ? "escuro" : "claro"}`);
  }
}

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-look-"));
  project = path.join(root, "projeto");
  mkdirSync(path.join(project, "pasta"), { recursive: true });
  writeFileSync(path.join(project, "app.ts"), '// Uma nota\nimport { x } from "./pasta";\nexport function soma(a: number): number {\n  const texto = "olá";\n  return a + 42 + (true ? 1 : 0);\n}\n');
  writeFileSync(path.join(project, "rodar.sh"), "#!/bin/sh\n", { mode: 0o755 });
  xvfb = await startXvfb({ screen: "1920x1080" });
  driver = await startDriver({ env: windowEnvironment({ display: xvfb.display, root }) });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("the window's colours and its narrow layout", { timeout: 280000 }, async (t) => {
  s = await openWindow(driver);

  await t.test("the sidebar's news stays behind the manager", async () => {
    await submitNewProject("Projeto", project);
    await s.until(has("[data-testid=notice-info]", 'Projeto "Projeto" criado.'), { what: "the sidebar's notice" });
    await press("[data-testid=open-manager]");
    await s.waitFor("[data-testid=manager]");
    assert.equal(await s.execute(has("[data-testid=manager] [data-testid=notices]", "criado")), false, "not above the manager's page");
    await shot("gerenciador-sem-aviso-da-barra");
    await typeKeys(KEY.ESC);
    await s.until("return !document.querySelector('[data-testid=manager]')");
    await s.until("return document.querySelector('[data-testid=chat-title]')?.textContent === 'Nova sessão'");
    await s.until(`${chip} === 'ready'`, { what: "the chat's agent" });
  });
  await dismissNotices();

  await t.test("placeholders read at 4.5:1 in both themes", async () => {
    // Read from what the window painted: the page cannot be asked for a
    // placeholder's colour. The empty prompt box shows only its placeholder.
    await s.execute("const e = document.querySelector('[data-testid=prompt]'); e.value = ''; e.blur(); return 1");
    await bothThemes("placeholder", async (theme) => {
      // The box less its border and its resize grip, in the screenshot's pixels.
      const rect = await s.execute("const r = document.querySelector('[data-testid=prompt]').getBoundingClientRect(), k = devicePixelRatio; return { left: (r.left + 6) * k, top: (r.top + 4) * k, right: (r.right - 24) * k, bottom: (r.bottom - 4) * k }");
      const ratio = textContrast(decodePng(Buffer.from(await s.command("GET", "/screenshot"), "base64")), rect);
      assert.ok(ratio >= 4.5, `the prompt box's placeholder at ${ratio.toFixed(2)}:1 in the ${theme} theme`);
    });
  });

  await t.test("the editor's tokens read at 4.5:1 in both themes", async () => {
    await chatAction("open-files");
    await s.click("[data-testid=tree-row][data-path='app.ts'] .tree-open");
    await s.waitFor("[data-testid=editor][data-path='app.ts'] .cm-content");
    await s.until("return document.querySelectorAll('[data-testid=editor] .cm-content span').length > 5", { what: "the highlighted tokens" });
    await bothThemes("editor", async (theme) => {
      const low = await s.execute(`${CONTRAST}
        const bg = ${ground("[data-testid=editor] .cm-editor")};
        const spans = [...document.querySelectorAll('[data-testid=editor] .cm-content span')].filter((e) => e.textContent.trim());
        return spans.map((e) => [e.textContent, contrast(getComputedStyle(e).color, bg)]).filter(([, r]) => r < 4.5).map(([t, r]) => t + ' ' + r.toFixed(2));`);
      assert.deepEqual(low, [], `tokens under 4.5:1 in the ${theme} theme`);
    });
    await s.click("[data-testid=tab-chat]");
    await s.execute("document.querySelector('[data-testid=close-panel]')?.click(); return 1");
  });

  await t.test("a terminal follows the theme and draws `ls` output readably", async () => {
    await setTheme("light");
    await chatAction("open-terminal");
    await s.until("const e = document.querySelector('[data-testid=terminal] .xterm-screen'); return !!e && e.getBoundingClientRect().height > 40", { what: "the terminal's screen" });
    await s.execute("document.querySelector('[data-testid=terminal] .xterm-helper-textarea').focus(); return 1");
    // The sixteen colours, each as a word in its colour.
    await typeKeys(`for i in 0 1 2 3 4 5 6 7; do printf "\\033[3\${i}mc\${i}\\033[0m \\033[9\${i}mb\${i}\\033[0m "; done; echo; ls --color=always${KEY.ENTER}`);
    await s.until("return [...document.querySelectorAll('[data-testid=terminal] .xterm-rows span')].some((e) => e.textContent === 'b7')", { what: "the coloured words" });
    const measure = () =>
      s.execute(`${CONTRAST}
        const bg = ${ground("[data-testid=terminal] .xterm-scrollable-element")};
        const words = [...document.querySelectorAll('[data-testid=terminal] .xterm-rows span')].filter((e) => /^[cb][0-7]$|^pasta$|^rodar\\.sh$/.test(e.textContent));
        // ls draws its names bold, which xterm.js draws in the bright colours.
        return { bg, low: words.map((e) => [e.textContent, contrast(getComputedStyle(e).color, bg)]).filter(([w, r]) => r < (/^c/.test(w) ? 4.5 : 3)).map(([w, r]) => w + ' ' + r.toFixed(2)) };`);
    const light = await measure();
    assert.equal(light.bg, "rgb(255, 255, 255)", "a light terminal in the light theme");
    assert.deepEqual(light.low, [], "words under their contrast, light");
    await shot("terminal-claro");
    // The theme changes while the terminal runs.
    await setTheme("dark");
    await s.until(`return ${ground("[data-testid=terminal] .xterm-scrollable-element")} === 'rgb(16, 20, 27)'`, { what: "the terminal turned dark" });
    assert.deepEqual((await measure()).low, [], "words under their contrast, dark");
    await shot("terminal-escuro");
  });

  await t.test("at 1024×700 the side panel and the chat leave each other's controls alone", async () => {
    await s.command("POST", "/window/rect", { width: 1024, height: 700 });
    await s.until("return window.innerWidth <= 1024 && document.querySelector('[data-testid=app]').dataset.layout === 'narrow'", { what: "the narrow layout" });
    await chatAction("open-goal");
    await s.waitFor("[data-testid=goal-panel]");
    // The shortcut from the prompt: the terminal of the step before keeps
    // the keys typed in it (Alt+1 is the shell's own there).
    await s.execute("document.querySelector('[data-testid=prompt]').focus(); return 1");
    await shortcut("1", [KEY.ALT]);
    await s.waitFor("[data-testid=files-panel]");
    const uncovered = (selector) => `const e = document.querySelector(${JSON.stringify(selector)}); if (!e) return false; const r = e.getBoundingClientRect(); const x = r.left + r.width / 2, y = r.top + r.height / 2; return r.width > 0 && x < innerWidth && y < innerHeight && e.contains(document.elementFromPoint(x, y))`;
    for (const [selector, what] of [
      ["[data-testid=send]", "Enviar"],
      ["[data-testid=model-picker]", "the model picker"],
      ["[data-testid=prompt]", "the prompt box"],
      ["[data-testid=close-panel]", "the panel's ×"],
      ["[data-testid=files-open-folder]", "Abrir pasta"],
    ]) {
      await s.until(uncovered(selector), { what: `${what} on screen and uncovered` });
    }
    const height = await s.execute("return document.querySelector('[data-testid=conversation]').getBoundingClientRect().height");
    assert.ok(height >= 200, `the conversation is ${height} px tall`);
    await bothThemes("janela-1024x700");
  });
});
