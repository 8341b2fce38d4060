// The integrations page in the real tarvo window, with the fakes of rtk, uv
// and ai-memory on the PATH: the three statuses, connecting RTK over a
// hand-written extension with its live progress (the credential masked),
// disconnecting it back to the same bytes, and the managed installers and
// the ai-memory connection, which exist only on Windows, shown disabled with
// their reason. Each step leaves a screenshot in TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { startDriver, startXvfb } from "./webdriver.mjs";
import { closeWindow, exe, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage, write } from "./window_env.mjs";

let root, home, xvfb, driver, s;
const out = shotsFolder("integrations");
const { shot, managerTab } = windowPage(() => s, out);
const mine = "// minha extensão\nexport default function () {}\n";

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root, home } = testFolder("tarvo-e2e-integrations-"));
  write(path.join(home, ".vund", "agent", "extensions", "rtk.ts"), mine);
  xvfb = await startXvfb();
  const extra = { FAKE_RTK_INIT_CONTENT: "// RTK: rewrite hook for Vund\n" };
  driver = await startDriver({ env: windowEnvironment({ display: xvfb.display, root, extra }) });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("RTK, uv and ai-memory in the real window", { timeout: 240000 }, async (t) => {
  s = await openWindow(driver);
  await s.click("[data-testid=open-manager]");
  await managerTab("integrations");
  const extension = path.join(home, ".vund", "agent", "extensions", "rtk.ts");

  await t.test("shows the three statuses", async () => {
    await s.until(has("[data-testid=rtk-headline]", "Não conectado"), { what: "RTK not connected" });
    await s.until(has("[data-testid=rtk-status]", "versão 0.23.0"), { what: "RTK's version" });
    await s.until(has("[data-testid=uv-status]", "versão 0.5.11"), { what: "uv's version" });
    await s.until(has("[data-testid=ai-memory-connection]", "Não conectado ao agente."), { what: "ai-memory's connection" });
    await shot("integracoes");
  });

  await t.test("connects RTK with its progress and disconnects it", async () => {
    await s.click("[data-testid=rtk-connect]");
    await s.until(has("[data-testid=rtk-headline]", "Conectado pelo Tarvo"), { what: "the connection" });
    await s.until(has("[data-testid=rtk-progress]", "usando Authorization: [oculto] [oculto] no registro"), { what: "the masked progress" });
    assert.equal(await s.execute("return document.querySelector('[data-testid=rtk-progress]').textContent.includes('sk-fake')"), false);
    assert.equal(readFileSync(extension + ".tarvo-original", "utf8"), mine);
    await shot("rtk-conectado");
    await s.click("[data-testid=rtk-disconnect]");
    await s.until(has("[data-testid=rtk-headline]", "Não conectado"), { what: "the disconnection" });
    assert.equal(readFileSync(extension, "utf8"), mine);
    assert.equal(existsSync(extension + ".tarvo-original") || existsSync(extension + ".tarvo-state.json"), false);
  });

  await t.test("shows the Windows-only actions disabled, each with its reason", async () => {
    const reasons = {
      "rtk-install": ["rtk-install-reason", "A instalação gerenciada do RTK existe só no Windows"],
      "uv-install": ["uv-install-reason", "A instalação gerenciada do uv existe só no Windows x64"],
      "ai-memory-setup": ["ai-memory-reason", "A conexão gerenciada do ai-memory existe só no Windows x64"],
      "ai-memory-update": ["ai-memory-reason", "A conexão gerenciada do ai-memory existe só no Windows x64"],
      "ai-memory-disconnect": ["ai-memory-reason", "A conexão gerenciada do ai-memory existe só no Windows x64"],
    };
    for (const [button, [reason, text]] of Object.entries(reasons)) {
      await s.until(has(`[data-testid=${reason}]`, text), { what: `${button}'s reason` });
      const state = await s.execute(
        "const b = document.querySelector(arguments[0]); return [b.disabled, b.getAttribute('aria-describedby')]",
        `[data-testid=${button}]`,
      );
      assert.deepEqual(state, [true, reason], `${button} disabled and described by its reason`);
    }
    // Nothing is connected, so nothing offers to disconnect it.
    assert.equal(await s.execute("return document.querySelector('[data-testid=ai-memory-disconnect]').disabled"), true);
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=integrations-notice]').length"), 0, "nothing was asked");
    await shot("so-no-windows");
  });
});
