// Pipeline programs in the real tarvo window, driven through WebKitWebDriver
// under an X server of its own: a YAML file previewed as incompatible; a
// JSON program previewed as adaptable, imported into the project with the
// preview's hash, its outcome shown and listed; previewed again as already
// installed; run from the chat's goal panel, whose steps (their prompts hold
// the tool lines the fake agent's scripted model plays) are confirmed by hand
// one after the other until the program ends; and removed. Each step leaves a screenshot
// in TARVO_E2E_OUT.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { startDriver, startXvfb } from "./webdriver.mjs";
import { chip, closeWindow, exe, has, openWindow, shotsFolder, testFolder, windowEnvironment, windowPage, write } from "./window_env.mjs";

let root, project, xvfb, driver, s;
const out = shotsFolder("pipelines");
const { shot, fill, press, chatAction, dismissNotices, submitNewProject, managerTab } = windowPage(() => s, out);

const status = "return document.querySelector('[data-testid=goal-status]')?.dataset.status";
const complete = (summary) => `@tool vund_studio_goal_progress ${JSON.stringify({ status: "complete", summary, evidence: ["conferido"] })}`;

const PROGRAM = {
  id: "revisao-em-dois-passos",
  name: "Revisão em dois passos",
  description: "Analisa e depois revisa.",
  autor: "equipe",
  limits: { maxCycles: 2, maxDurationSeconds: 600, maxDelegations: 0 },
  steps: [
    { id: "analisar", promptTemplate: `Analise: {{objective}}\n${complete("Análise feita.")}` },
    { id: "revisar", promptTemplate: `Revise depois de {{previousStepId}} ({{previousOutcome}})\n${complete("Revisão feita.")}` },
  ],
};

// Picks an option of a <select> as a person would.
async function choose(selector, value) {
  await s.waitFor(selector);
  await s.execute(
    "const e = document.querySelector(arguments[0]); e.value = arguments[1]; e.dispatchEvent(new Event('change', { bubbles: true })); return 1",
    selector,
    value,
  );
}

async function previewFile(file) {
  await fill("[data-testid=pipeline-import-source]", file);
  await press("[data-testid=pipeline-import-preview]");
  await s.waitFor("[data-testid=pipeline-candidate]");
}

before(async () => {
  assert.ok(exe, "TARVO_EXE names the built tarvo");
  ({ root } = testFolder("tarvo-e2e-pipelines-"));
  project = path.join(root, "projeto-pipelines");
  mkdirSync(project);
  write(path.join(root, "programas", "revisao.json"), JSON.stringify(PROGRAM, null, 2));
  write(path.join(root, "programas", "revisao.yaml"), "id: revisao\n");
  xvfb = await startXvfb();
  driver = await startDriver({ env: windowEnvironment({ display: xvfb.display, root, extra: { FAKE_VUND_EXTENSIONS: "1" } }) });
});

after(() => closeWindow({ session: s, driver, xvfb, root, lastShot: out }));

test("pipeline programs in the window", { timeout: 240000 }, async (t) => {
  const installed = path.join(project, ".vund", "pipelines", PROGRAM.id);

  await t.test("previews a YAML file as incompatible and imports a JSON program into the project", async () => {
    s = await openWindow(driver);
    await submitNewProject("Pipelines", project);
    await s.until("return document.querySelector('[data-testid=chat-title]')?.textContent === 'Nova sessão'");
    await s.click("[data-testid=open-manager]");
    await managerTab("pipelines");
    await s.waitFor("[data-testid=page-pipelines]");

    await previewFile(path.join(root, "programas", "revisao.yaml"));
    await s.until("return document.querySelector('[data-testid=pipeline-candidate]')?.dataset.compatibility === 'incompatible'");
    await s.until(has("[data-testid=pipeline-errors]", "YAML não é aceito como fonte de programa"));
    assert.equal(await s.execute("return document.querySelector('[data-testid=pipeline-import-run]').disabled"), true);
    await shot("yaml-incompativel");

    await previewFile(path.join(root, "programas", "revisao.json"));
    await s.until("return document.querySelector('[data-testid=pipeline-candidate]')?.dataset.compatibility === 'adaptable'");
    await s.until(has("[data-testid=pipeline-warnings]", "campo desconhecido `autor` ignorado"));
    await shot("pre-visualizacao");
    await press("[data-testid=pipeline-import-run]");
    await s.until(`return !!document.querySelector('[data-testid=pipeline][data-id=${PROGRAM.id}][data-scope=project]')`, { what: "the program listed" });
    await s.until(has("[data-testid=pipeline-import-done]", `Programa ${PROGRAM.id} importado em`), { what: "the import's outcome in its panel" });
    const manifest = JSON.parse(readFileSync(path.join(installed, "manifest.json"), "utf8"));
    assert.deepEqual([manifest.compatibility, manifest.scope, manifest.ignoredFields], ["adaptable", "project", ["campo desconhecido `autor` ignorado"]]);
    assert.ok(!readFileSync(path.join(installed, "program.json"), "utf8").includes("autor"));
    await shot("importado");

    await previewFile(path.join(root, "programas", "revisao.json"));
    await s.waitFor("[data-testid=pipeline-installed]");
    assert.equal(await s.execute("return document.querySelector('[data-testid=pipeline-import-run]').disabled"), true);
    await s.click("[data-testid=close-manager]");
  });

  await t.test("runs the program from the goal panel, step after step", async () => {
    await dismissNotices();
    await s.until(`${chip} === 'ready'`, { what: "the chat's agent" });
    await chatAction("open-goal");
    await s.until(`${status} === 'idle'`, { what: "the extension's report of no goal" });
    await s.until(`return !!document.querySelector('[data-testid=goal-program-input] option[value=${PROGRAM.id}]')`, { what: "the program offered" });
    await choose("[data-testid=goal-program-input]", PROGRAM.id);
    await fill("[data-testid=goal-objective-input]", "o módulo de pagamentos");
    await shot("programa-escolhido");
    await press("[data-testid=goal-start]");
    await s.until(`${status} === 'complete-pending-validation'`, { what: "the first step's completion" });
    await s.until(has("[data-testid=goal-program]", "analisar"));
    await s.until(has("[data-testid=goal-objective]", "Analise: o módulo de pagamentos"));
    await shot("primeiro-step");
    await press("[data-testid=goal-confirm-manual]");
    await s.click("[data-testid=dialog-confirm]");
    await s.until(`return document.querySelector('[data-testid=goal-program]')?.textContent.includes('revisar')`, { what: "the second step" });
    await s.until(has("[data-testid=goal-objective]", "Revise depois de analisar (passed)"));
    await s.until(`${status} === 'complete-pending-validation'`, { what: "the second step's completion" });
    await press("[data-testid=goal-confirm-manual]");
    await s.click("[data-testid=dialog-confirm]");
    await s.until(`${status} === 'manual-confirmed'`, { what: "the program's end" });
    await s.until(has(".notice-toast", "concluído: não há mais steps"), { what: "the program concluded" });
    await shot("programa-concluido");
  });

  await t.test("removes the program", async () => {
    await dismissNotices();
    await s.click("[data-testid=open-manager]");
    await managerTab("pipelines");
    await press(`[data-testid=pipeline][data-id=${PROGRAM.id}] [data-testid=pipeline-remove]`);
    await press("[data-testid=dialog-confirm]");
    await s.until("return document.querySelectorAll('[data-testid=pipeline]').length === 0", { what: "the program gone" });
    assert.equal(existsSync(installed), false);
    await shot("removido");
  });
});
