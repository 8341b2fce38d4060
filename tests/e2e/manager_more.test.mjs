// More of the manager in the real tarvo window, with fixtures that the test
// makes: the agent's memory database and memory files (browse a project,
// open a timeline record and a file), and a small skill pack (preview and
// import it, disable one skill, update another from a newer pack and roll it
// back), and a local HTTPS server standing in for the release host (install
// the agent). Each step leaves a screenshot in TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { startDriver, startXvfb } from "./webdriver.mjs";
import { releaseRoute, startReleaseServer } from "./release_host.mjs";
import { closeWindow, exe, has, is, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage, write } from "./window_env.mjs";


let root, home, agentDir, pack, release, xvfb, driver, s;
const out = shotsFolder("manager-more");
const { shot, press, managerTab, choose } = windowPage(() => s, out);

// The agent's memory database, written with Python's sqlite3.
function memoryDatabase(file, cwd) {
  const script = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("""
CREATE TABLE threads (id TEXT PRIMARY KEY, cwd TEXT, source_kind TEXT);
CREATE TABLE stage1_outputs (thread_id TEXT, source_updated_at INTEGER, raw_memory TEXT, rollout_summary TEXT, rollout_slug TEXT, generated_at INTEGER);
""")
cwd = sys.argv[2]
for i in range(1, 4):
    db.execute("INSERT INTO threads VALUES (?, ?, 'cli')", (f"thread-{i}", cwd))
    db.execute("INSERT INTO stage1_outputs VALUES (?, ?, ?, ?, ?, ?)",
               (f"thread-{i}", 1767000000 + i, f"Memória bruta {i}: o projeto usa pnpm.", f"Resumo da sessão {i}" if i != 2 else "  ", f"slug-{i}", 1767000100 + i))
db.commit()
`;
  mkdirSync(path.dirname(file), { recursive: true });
  execFileSync("python3", ["-c", script, file, cwd]);
}

function skill(folder, name, body) {
  write(path.join(folder, "SKILL.md"), `---\nname: ${name}\ndescription: Skill ${name} do pack.\n---\n\n${body}\n`);
}

function makePack(version, alfaBody) {
  rmSync(pack, { recursive: true, force: true });
  skill(path.join(pack, "alfa"), "alfa", alfaBody);
  skill(path.join(pack, "beta"), "beta", "Beta faz revisão.");
  write(path.join(pack, "LICENSE"), "MIT License\n");
  const manifest = { schema: 1, id: "pack-de-teste", name: "Pack de teste", version, description: "Duas skills.", skillFolders: ["alfa", "beta"], capabilities: ["Só instruções."] };
  write(path.join(pack, "tarvo-skill-pack.json"), JSON.stringify(manifest, null, 2) + "\n");
}

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root, home } = testFolder("tarvo-e2e-manager-more-"));
  agentDir = path.join(home, ".vund", "agent");
  const worked = path.join(root, "projeto-lembrado");
  mkdirSync(worked);
  memoryDatabase(path.join(agentDir, "agent.db"), worked);
  const folderName = "--" + worked.slice(1).replaceAll("/", "-") + "--";
  write(path.join(agentDir, "memories", folderName, "memory.md"), "# Memória\n\nUse pnpm, nunca npm.\n");
  write(path.join(agentDir, "memories", folderName, "skills", "deploy.md"), "Passos de deploy.\n");
  pack = path.join(root, "pack");
  makePack("1.0", "Alfa versão um.");
  assert.ok(process.env.TARVO_FAKE_VUND_RELEASE, "TARVO_FAKE_VUND_RELEASE names the fake release program");
  release = await startReleaseServer(path.join(root, "release"));
  xvfb = await startXvfb();
  driver = await startDriver({ env: windowEnvironment({ display: xvfb.display, root, extra: {
      // The fake agent keeps its memory locally.
      FAKE_VUND_CONFIG_DEFAULTS: JSON.stringify({ "memory.backend": "local" }),
      // Every release host goes to the local server (test builds only).
      ...releaseRoute(release),
    } }) });
});

after(() => closeWindow({ session: s, driver, xvfb, servers: [release], root, lastShot: out }));

test("memory and skill packs in the real window", { timeout: 240000 }, async (t) => {
  s = await openWindow(driver);
  await s.click("[data-testid=open-manager]");

  await t.test("browses a memory project and opens a timeline record", async () => {
    await managerTab("memory");
    await s.until(has("[data-testid=memory-status]", "1 projeto, 3 registros"), { what: "the memory status" });
    await s.until(has("[data-testid=memory-project]", "projeto-lembrado"), { what: "the memory project" });
    await s.execute("[...document.querySelectorAll('[data-testid=memory-project]')].find((b) => b.textContent.includes('projeto-lembrado')).click(); return 1");
    await s.until("return document.querySelectorAll('[data-testid=timeline-record]').length === 3", { what: "three records" });
    await s.until(has("[data-testid=timeline-record]", "Memória bruta 2"), { what: "a blank summary previewing the raw memory" });
    await s.execute("document.querySelector('[data-testid=timeline-record]').click(); return 1");
    await s.until(has("[data-testid=timeline-summary]", "Resumo da sessão 3"), { what: "the newest record in full" });
    await s.until(has("[data-testid=timeline-raw]", "Memória bruta 3"), { what: "its raw memory" });
    await shot("memoria-linha-do-tempo");
    await s.click("[data-testid=memory-tab-files]");
    await s.until(has("[data-testid=memory-files]", "Memória do projeto"), { what: "the files by category" });
    await s.execute("[...document.querySelectorAll('[data-testid=memory-file]')].find((b) => b.textContent === 'memory.md').click(); return 1");
    await s.until(has("[data-testid=memory-file-preview]", "Use pnpm, nunca npm."), { what: "the file's preview" });
    assert.equal(await s.execute("return document.querySelectorAll('[data-testid=page-memory] textarea, [data-testid=page-memory] input:not([type=search])').length"), 0);
    await shot("memoria-arquivos");
  });

  await t.test("previews and imports a skill pack", async () => {
    await managerTab("skills");
    await s.click("[data-testid=skill-open-import]");
    await s.type("[data-testid=skill-import-source]", pack);
    await choose("[data-testid=skill-import-scope-user]");
    await s.click("[data-testid=skill-import-preview]");
    await s.until("return document.querySelectorAll('[data-testid=skill-candidate]').length === 2", { what: "two candidates" });
    await s.until(has("[data-testid=skill-preview-pack]", "Pack de teste 1.0"), { what: "the pack's identity" });
    await shot("skills-previa");
    await s.click("[data-testid=skill-import-run]");
    await s.waitFor("[data-testid=skill][data-folder=alfa]");
    await s.until(has("[data-testid=skill][data-folder=beta] [data-testid=skill-pack]", "Pack de teste 1.0"), { what: "the pack shown on the skill" });
    assert.ok(existsSync(path.join(agentDir, "skills", "alfa", ".tarvo-skill-import.json")));
  });

  await t.test("disables one skill", async () => {
    await s.click("[data-testid=skill][data-folder=beta] [data-testid=skill-toggle]");
    await s.until(is("[data-testid=skill][data-folder=beta] [data-testid=skill-state]", "desativada"), { what: "beta off" });
    assert.ok(existsSync(path.join(agentDir, "skills", "beta", "SKILL.md.vund-disabled")));
  });

  await t.test("updates a skill from a newer pack and rolls it back", async () => {
    makePack("2.0", "Alfa versão dois, com mais passos.");
    await s.click("[data-testid=skill-open-import]");
    await s.type("[data-testid=skill-import-source]", pack);
    await choose("[data-testid=skill-import-scope-user]");
    await s.click("[data-testid=skill-import-preview]");
    await s.until(has("[data-testid=skill-candidate][data-folder=alfa] [data-testid=skill-candidate-status]", "Atualização disponível"), { what: "alfa updatable" });
    await s.until(has("[data-testid=skill-candidate][data-folder=alfa] [data-testid=skill-change-summary]", "SKILL.md"), { what: "the change summary" });
    await shot("skills-atualizacao");
    await s.click("[data-testid=skill-import-run]");
    await s.until(has("[data-testid=skill][data-folder=alfa] [data-testid=skill-pack]", "2.0"), { what: "alfa at 2.0" });
    assert.match(readFileSync(path.join(agentDir, "skills", "alfa", "SKILL.md"), "utf8"), /versão dois/);
    await s.click("[data-testid=skill][data-folder=alfa] [data-testid=skill-rollback]");
    await press("[data-testid=dialog-confirm]");
    await s.until(has("[data-testid=skill][data-folder=alfa] [data-testid=skill-pack]", "1.0"), { what: "alfa back at 1.0" });
    assert.match(readFileSync(path.join(agentDir, "skills", "alfa", "SKILL.md"), "utf8"), /versão um/);
    await shot("skills-revertida");
  });

  await t.test("installs the agent from the release host", async () => {
    await managerTab("agent");
    await press("[data-testid=install-agent]");
    await s.until("return document.querySelector('[data-testid=install-progress]')?.dataset.stage === 'done'", { what: "the install to finish", timeoutMs: 120000 });
    await s.until("return document.querySelector('[data-testid=install-bar]')?.value === 1", { what: "a full bar" });
    await s.until(has("[data-testid=install-result]", "vund 4.10.2"), { what: "the installed version" });
    const installed = path.join(root, "xdg-data", "com.darvel.vundstudio", "tools", "vund", "vund");
    assert.ok(existsSync(installed), "the binary in the application's folder");
    await shot("agente-instalado");
  });
});
