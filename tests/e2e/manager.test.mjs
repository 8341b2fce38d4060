// The manager in the real tarvo window, with fixtures that the test makes:
// an agent session file imported and seen in the sidebar with the
// inventory; an MCP server added (and the file it wrote), switched off,
// imported from a Codex TOML file and removed; a skill listed, disabled and
// enabled again beside another agent's skill; a vendor login whose typed
// answer never shows, the quotas, the accounts and the Ollama models; an
// Ollama download shown as running (its model and time, no share) until it
// ends with the tool's last lines. Each step leaves a screenshot in
// TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startDriver, startXvfb } from "./webdriver.mjs";
import { closeWindow, exe, has, is, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage, write } from "./window_env.mjs";

const providersFolder = path.join(path.dirname(fileURLToPath(import.meta.url)), "../fixtures/provider_accounts");

let root, home, agentDir, imported, pullGate, versionHold, xvfb, driver, s;
const out = shotsFolder("manager");
const { shot, fill, press, managerTab, choose } = windowPage(() => s, out);

function mcpDocument() {
  return JSON.parse(readFileSync(path.join(agentDir, "mcp.json"), "utf8"));
}

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root, home } = testFolder("tarvo-e2e-manager-"));
  agentDir = path.join(home, ".vund", "agent");
  // A session that the agent ran in a folder the catalog does not know yet.
  imported = path.join(root, "projeto-importado");
  mkdirSync(imported);
  const lines = [
    { type: "session", id: "sessao-do-agente", cwd: imported, timestamp: "2026-01-02T03:04:05Z" },
    { type: "title", title: "Conversa trazida do agente" },
    { type: "message", timestamp: 1767323045000, message: { role: "user", content: "Revise o módulo" } },
    { type: "message", timestamp: 1767323046000, message: { role: "assistant", content: "Feito." } },
  ];
  write(path.join(agentDir, "sessions", "2026", "sessao.jsonl"), lines.map((l) => JSON.stringify(l)).join("\n") + "\n");
  // A skill of the agent and one of another agent.
  write(path.join(agentDir, "skills", "revisao", "SKILL.md"), "---\nname: revisao\ndescription: Revisa mudanças antes do commit.\n---\n\nLeia o diff.\n");
  write(path.join(home, ".claude", "skills", "testes", "SKILL.md"), "---\nname: testes\ndescription: Escreve testes.\n---\n");
  // Another agent's MCP servers, as Codex keeps them.
  write(path.join(root, "codex.toml"), '[mcp_servers.busca]\ncommand = "uvx"\nargs = ["busca-mcp"]\n\n[mcp_servers.arquivos]\ncommand = "npx"\n');
  xvfb = await startXvfb();
  // The providers' agent answers `login` and `usage` and hands the rest to
  // the fake agent; a fake `ollama` beside it.
  const usage = { reports: [{ provider: "openai", metadata: { email: "ana@exemplo.com" }, limits: [{ id: "dia", label: "Pedidos por dia", amount: { used: 30, limit: 100, unit: "req", usedFraction: 0.3 } }] }] };
  // A download holds until the test lets it go on.
  pullGate = path.join(root, "ollama-pode-seguir");
  // While this file is there, `ollama --version` outlasts its time limit.
  versionHold = path.join(root, "ollama-lento");
  const extra = {
    FAKE_USAGE_DOC: JSON.stringify(usage),
    FAKE_LOGIN_HANG: "1",
    FAKE_LOGIN_ANSI: "1",
    FAKE_OLLAMA_LIST: "NAME  ID  SIZE  MODIFIED\nqwen3:8b  e4b5  5.2 GB  2 days ago\n",
    FAKE_OLLAMA_PULL_GATE: pullGate,
    FAKE_OLLAMA_VERSION_HOLD: versionHold,
  };
  driver = await startDriver({ env: windowEnvironment({ display: xvfb.display, root, bin: [providersFolder], extra }) });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("the manager in the real window", { timeout: 270000 }, async (t) => {
  s = await openWindow(driver);

  await t.test("imports the agent's sessions and sees them in the sidebar", async () => {
    await s.click("[data-testid=open-manager]");
    await managerTab("sessions");
    await s.click("[data-testid=import-all-sessions]");
    await s.until(has("[data-testid=import-result]", "1 nova,"), { what: "the import's counts" });
    await s.click("[data-testid=load-inventory]");
    await s.until("return document.querySelectorAll('[data-testid=inventory-source]').length === 4", { what: "four sources" });
    await s.until(has("[data-testid=inventory-project]", "projeto-importado"), { what: "the imported folder in the inventory" });
    await s.until(has("[data-testid=inventory-count]", "Tarvo / Vund: 1"), { what: "the catalog's session counted" });
    await shot("inventario");
    await s.click("[data-testid=close-manager]");
    await s.until(has("[data-testid=projects]", "projeto-importado"), { what: "the imported project" });
    await s.until(has("[data-testid=projects]", "Conversa trazida do agente"), { what: "the imported session" });
    await shot("sessoes-importadas");
  });

  await t.test("adds an MCP server and sees the file it wrote", async () => {
    await s.click("[data-testid=open-manager]");
    await managerTab("mcp");
    await s.waitFor("[data-testid=mcp-user-path]");
    await s.click("[data-testid=mcp-add]");
    await choose("[data-testid=mcp-scope-user]");
    await s.type("[data-testid=mcp-name]", "arquivos");
    await s.type("[data-testid=mcp-command]", "npx");
    await fill("[data-testid=mcp-args]", "-y\n@mcp/arquivos");
    await s.type("[data-testid=mcp-env]", "TOKEN");
    await press("[data-testid=mcp-save]");
    await s.until(has("[data-testid=mcp-error-env]", "Variáveis de ambiente: use CHAVE=valor (linha 1)"), { what: "the line error at the field" });
    await s.type("[data-testid=mcp-env]", "TOKEN=segredo");
    await press("[data-testid=mcp-save]");
    await s.until("return !!document.querySelector('[data-testid=mcp-server][data-name=arquivos]')", { what: "the new server listed" });
    assert.deepEqual(mcpDocument().mcpServers.arquivos, { args: ["-y", "@mcp/arquivos"], command: "npx", env: { TOKEN: "segredo" }, type: "stdio" });
    // The same name again: the native refusal is shown at the name.
    await s.click("[data-testid=mcp-add]");
    await choose("[data-testid=mcp-scope-user]");
    await s.type("[data-testid=mcp-name]", "arquivos");
    await s.type("[data-testid=mcp-command]", "npx");
    await press("[data-testid=mcp-save]");
    await s.until(has("[data-testid=mcp-error-name]", "já existe um MCP chamado `arquivos` neste escopo"), { what: "the native refusal at the name" });
    // The form not saved is what a close of the window would ask about.
    assert.equal(await s.execute("return window.__TARVO_UNSAVED__()"), "o servidor MCP arquivos sendo adicionado");
    await shot("mcp-adicionado");
    await s.click("[data-testid=mcp-add]");
  });

  await t.test("switches the server off", async () => {
    await press("[data-testid=mcp-server][data-name=arquivos] [data-testid=mcp-toggle]");
    await s.until(is("[data-testid=mcp-server][data-name=arquivos] [data-testid=mcp-state]", "desativado"), { what: "the server off" });
    assert.equal(mcpDocument().mcpServers.arquivos.enabled, false);
  });

  await t.test("imports a server from a Codex TOML file after the preview", async () => {
    await s.click("[data-testid=mcp-open-import]");
    await s.type("[data-testid=mcp-import-source]", path.join(root, "codex.toml"));
    await choose("[data-testid=mcp-import-scope-user]");
    await s.click("[data-testid=mcp-import-preview]");
    await s.until("return document.querySelectorAll('[data-testid=mcp-candidate]').length === 2", { what: "two candidates" });
    await s.until(has("[data-testid=mcp-candidate]", "já existe"), { what: "the existing one marked" });
    await shot("mcp-previa");
    await s.click("[data-testid=mcp-import-run]");
    await s.until("return !!document.querySelector('[data-testid=mcp-server][data-name=busca]')", { what: "the imported server listed" });
    assert.deepEqual(mcpDocument().mcpServers.busca, { args: ["busca-mcp"], command: "uvx", type: "stdio" });
    assert.equal(mcpDocument().mcpServers.arquivos.command, "npx");
  });

  await t.test("removes a server after confirming", async () => {
    await press("[data-testid=mcp-server][data-name=arquivos] [data-testid=mcp-remove]");
    await press("[data-testid=dialog-confirm]");
    await s.until("return !document.querySelector('[data-testid=mcp-server][data-name=arquivos]')", { what: "the server gone" });
    assert.deepEqual(Object.keys(mcpDocument().mcpServers), ["busca"]);
    await shot("mcp-importado");
  });

  await t.test("signs in to a vendor without showing the answer, and shows quotas, accounts and Ollama", async () => {
    await managerTab("providers");
    await s.until(has("[data-testid=usage-reports]", "30 de 100 req"), { what: "the quota" });
    await s.until(has("[data-testid=accounts]", "ana@exemplo.com"), { what: "the account" });
    await s.until(has("[data-testid=ollama-models]", "qwen3:8b"), { what: "the local model" });
    await fill("[data-testid=login-provider]", "openai");
    await s.click("[data-testid=login-start]");
    await s.until(has("[data-testid=login-output]", "Chave da API:"), { what: "the login's prompt" });
    // The login's colour sequences are not shown as text.
    assert.match(await s.text("[data-testid=login-output]"), /^Entrando em openai\nChave da API: $/);
    await fill("[data-testid=login-answer]", "s3cr3t-da-ana");
    await s.click("[data-testid=login-send]");
    await s.until(has("[data-testid=login-output]", "recebido [credencial ocultada]"), { what: "the answer hidden" });
    assert.equal(await s.execute("return document.body.textContent.includes('s3cr3t')"), false);
    await shot("provedores");
    await s.click("[data-testid=login-cancel]");
    await s.until("return !document.querySelector('[data-testid=login-job]')", { what: "the login closed" });
  });

  await t.test("an Ollama download shows that it runs, then the tool's last lines", async () => {
    await fill("[data-testid=ollama-model]", "llama3.2:1b");
    await press("[data-testid=ollama-pull]");
    // The fake holds at its gate: the page shows the model, a bar without a
    // share and the time that passes.
    const bar = "[data-testid=ollama-pull-progress]";
    await s.until(`return document.querySelector(${JSON.stringify(bar)})?.dataset.model === 'llama3.2:1b'`, { what: "the running download" });
    assert.ok(await s.execute(`const p = document.querySelector(${JSON.stringify(bar)} + ' progress'); return !p.hasAttribute('value') && p.position === -1`), "an indeterminate bar");
    assert.match(await s.text(bar), /Baixando llama3\.2:1b…/);
    assert.doesNotMatch(await s.text(bar), /%/, "no share is claimed");
    assert.equal(await s.text("[data-testid=ollama-pull]"), "Baixando llama3.2:1b…", "the download still runs");
    const first = Number(await s.execute(`return document.querySelector(${JSON.stringify(bar)}).dataset.elapsed`));
    await s.until(`return Number(document.querySelector(${JSON.stringify(bar)})?.dataset.elapsed) > ${first}`, { what: "the elapsed time ticking" });
    assert.match(await s.text("[data-testid=ollama-pull-elapsed]"), /^há \d+ s$/);
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=ollama-pull-result]').length"), 0, "no result while it runs");
    await shot("ollama-baixando");
    writeFileSync(pullGate, "");
    await s.until(has("[data-testid=ollama-pull-result]", "llama3.2:1b baixado."), { what: "the download's end" });
    assert.equal(await s.execute(`return document.querySelectorAll(${JSON.stringify(bar)}).length`), 0, "no bar after the end");
    const result = await s.text("[data-testid=ollama-pull-result]");
    assert.match(result, /pulling 3f8e\.\.\. 100%/, "the tool's final progress");
    assert.match(result, /success/);
    assert.equal(await s.text("[data-testid=ollama-pull]"), "Baixar");
    await shot("ollama-baixado");
  });

  await t.test("an Ollama too slow to answer its version is said to be slow, with a try again", async () => {
    writeFileSync(versionHold, "");
    await press("[data-testid=ollama-refresh]");
    await s.waitFor("[data-testid=ollama-unanswered]", { timeoutMs: 60000 });
    assert.match(await s.text("[data-testid=ollama-status]"), /não respondeu a tempo/);
    assert.doesNotMatch(await s.text("[data-testid=ollama-status]"), /não está instalado/);
    for (const theme of ["dark", "light"]) {
      await s.execute("document.documentElement.dataset.theme = arguments[0]; return 1", theme);
      await shot(`ollama-sem-resposta-${theme === "dark" ? "escuro" : "claro"}`);
    }
    await s.execute("delete document.documentElement.dataset.theme; return 1");
    rmSync(versionHold);
    await press("[data-testid=ollama-retry]");
    await s.until(has("[data-testid=ollama-models]", "qwen3:8b"), { what: "the models after a try again", timeoutMs: 60000 });
  });

  await t.test("disables and enables a skill beside another agent's", async () => {
    await managerTab("skills");
    await s.waitFor("[data-testid=skill][data-folder=revisao]");
    await s.until(has("[data-testid=external-skills]", "testes"), { what: "the other agent's skill" });
    await s.click("[data-testid=skill][data-folder=revisao] [data-testid=skill-toggle]");
    await s.until(is("[data-testid=skill][data-folder=revisao] [data-testid=skill-state]", "desativada"), { what: "the skill off" });
    const folder = path.join(agentDir, "skills", "revisao");
    assert.ok(existsSync(path.join(folder, "SKILL.md.vund-disabled")));
    assert.ok(!existsSync(path.join(folder, "SKILL.md")));
    await shot("skill-desativada");
    await s.click("[data-testid=skill][data-folder=revisao] [data-testid=skill-toggle]");
    await s.until(is("[data-testid=skill][data-folder=revisao] [data-testid=skill-state]", "ativa"), { what: "the skill on" });
    assert.ok(existsSync(path.join(folder, "SKILL.md")));
  });
});
