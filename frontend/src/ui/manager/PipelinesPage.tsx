// Pipelines: the programs installed for the user and for the project, a
// program file previewed (compatibility, errors and warnings) and imported
// once with the preview's hash, and a program removed.
import { useEffect } from "preact/hooks";
import type { PipelineImportCandidate, PipelineProgramEntry } from "../../client/pipelines_types";
import { COMPATIBILITY_TEXT, errorsLead, importable, PROGRAM_FORMAT_NOTES, PROGRAM_SAMPLE } from "../../manager/pipelines";
import { importProgram, loadPrograms, pipelinesStore, previewProgram, removeProgram, type PipelinesStore } from "../../manager/pipelines_store";
import { chooseFile } from "../../state/choosers";
import { projectPath } from "../../state/manager";
import { countText } from "../../text/format";
import { confirmDialog } from "../../widgets/dialogs";
import { ProjectPicker, ScopeSwitch, Warnings } from "./common";

function ProgramRow({ program: p, onChanged }: { program: PipelineProgramEntry; onChanged: () => void }) {
  const remove = async () => {
    if (!(await confirmDialog("Remover programa", `A pasta do programa “${p.name}” (${p.path}) será apagada.`, "Remover"))) return;
    if (await removeProgram(p)) onChanged();
  };
  return (
    <li class="skill" data-testid="pipeline" data-id={p.id} data-scope={p.scope}>
      <div class="row">
        <strong class="grow">{p.name}</strong>
        <span class="badge">{p.scope === "user" ? "usuário" : "projeto"}</span>
        <span class="badge" data-testid="pipeline-compatibility">
          {COMPATIBILITY_TEXT[p.compatibility]}
        </span>
        <button class="button danger" onClick={() => void remove()} data-testid="pipeline-remove">
          Remover
        </button>
      </div>
      {p.error && (
        <p class="small error-text" data-testid="pipeline-damaged">
          O agente não consegue rodar este programa: {p.error}
        </p>
      )}
      {p.description && <p class="small">{p.description}</p>}
      <p class="small muted">
        <code>{p.id}</code>
        {!p.error && ` · ${countText(p.steps, "step", "steps")}`}
        {p.importedAt && ` · importado em ${new Date(p.importedAt).toLocaleString("pt-BR")}`}
        {p.sourcePath && ` · origem ${p.sourcePath}`}
      </p>
    </li>
  );
}

function Candidate({ candidate: c }: { candidate: PipelineImportCandidate }) {
  return (
    <div class="candidate" data-testid="pipeline-candidate" data-compatibility={c.compatibility}>
      <div class="row">
        <strong class="grow">{c.name}</strong>
        <span class={c.compatible ? "badge ok" : "badge"} data-testid="pipeline-candidate-compatibility">
          {COMPATIBILITY_TEXT[c.compatibility]}
        </span>
      </div>
      {c.id && (
        <p class="small muted">
          <code>{c.id}</code> · {countText(c.steps, "step", "steps")}
        </p>
      )}
      {c.description && <p class="small">{c.description}</p>}
      {c.alreadyInstalled && (
        <p class="small warn" data-testid="pipeline-installed">
          Um programa com este id já está instalado neste escopo; a importação não o substitui. Remova-o antes para importar de novo.
        </p>
      )}
      {c.errors.length > 0 && <p class="small error-text" data-testid="pipeline-errors-lead">{errorsLead(c)}</p>}
      {c.errors.length > 0 && (
        <ul class="manager-warnings" data-testid="pipeline-errors">
          {c.errors.map((e, i) => (
            <li key={i}>{e}</li>
          ))}
        </ul>
      )}
      <Warnings items={c.warnings} testId="pipeline-warnings" />
    </div>
  );
}

// The program format, with a small sample, for whoever writes one: open
// while no program is installed.
function ProgramFormat({ open }: { open: boolean }) {
  return (
    <details class="program-format" open={open} data-testid="pipeline-format">
      <summary class="small">Formato do programa (JSON), com um exemplo</summary>
      {PROGRAM_FORMAT_NOTES.map((line) => (
        <p key={line} class="small muted">
          {line}
        </p>
      ))}
      <pre class="code small">{PROGRAM_SAMPLE}</pre>
    </details>
  );
}

function ImportPanel({ store, onImported }: { store: PipelinesStore; onImported: () => void }) {
  const choose = async () => {
    const file = await chooseFile("Programa de pipeline (JSON)");
    if (typeof file === "string") store.source.value = file;
  };
  const p = store.preview.value;
  const candidate = p?.candidates[0];
  return (
    <div class="skill-import" data-testid="pipeline-import">
      <div class="row">
        <input class="field grow" value={store.source.value} placeholder="Arquivo .json do programa" onInput={(e) => (store.source.value = e.currentTarget.value)} data-testid="pipeline-import-source" />
        <button class="button" onClick={() => void choose()}>
          Escolher…
        </button>
        <ScopeSwitch
          value={store.scope.value}
          onChange={(s) => {
            store.scope.value = s;
            store.preview.value = null;
          }}
          testId="pipeline-import-scope"
        />
        <button class="button" disabled={store.busy.value || store.source.value.trim() === ""} onClick={() => void previewProgram(store)} data-testid="pipeline-import-preview">
          Pré-visualizar
        </button>
      </div>
      {store.imported.value && (
        <p class="small ok-text" role="status" data-testid="pipeline-import-done">
          ✓ {store.imported.value}
        </p>
      )}
      {p && candidate && (
        <>
          <p class="small muted">
            De <code>{p.sourcePath}</code> para <code>{p.targetPath}</code>
            {p.sourceHash && <> · SHA-256 {p.sourceHash.slice(0, 12)}…</>}
          </p>
          <Candidate candidate={candidate} />
          <p class="small muted">Importar nunca executa nada do programa: só o documento validado e um manifesto são gravados.</p>
          <div class="row end">
            <button class="button primary" disabled={store.busy.value || !importable(candidate)} onClick={async () => (await importProgram(store)) && onImported()} data-testid="pipeline-import-run">
              Importar
            </button>
          </div>
        </>
      )}
    </div>
  );
}

export function PipelinesPage() {
  const store = pipelinesStore();
  const folder = projectPath();
  const load = () => void loadPrograms(store, folder);
  useEffect(load, [folder]);
  useEffect(() => {
    if (!folder && store.scope.value === "project") store.scope.value = "user";
  }, [folder]);
  const list = store.programs.value ?? [];
  return (
    <section class="manager-page" data-testid="page-pipelines">
      <ProjectPicker />
      {store.error.value && <p class="error-text">{store.error.value}</p>}
      <h3>Importar programa</h3>
      <p class="small muted">Um programa de pipeline é um arquivo JSON com uma sequência de steps que o agente cumpre um de cada vez.</p>
      <ImportPanel store={store} onImported={load} />
      <ProgramFormat open={store.programs.value !== null && list.length === 0} />
      <h3>Programas instalados</h3>
      {store.programs.value && list.length === 0 && <p class="muted">Nenhum programa instalado.</p>}
      <ul class="skills" data-testid="pipelines">
        {list.map((p) => (
          <ProgramRow key={`${p.scope}/${p.id}`} program={p} onChanged={load} />
        ))}
      </ul>
      <p class="small muted">Um programa roda pelo painel de objetivo do chat: cada step vira um objetivo, avançando quando é validado.</p>
    </section>
  );
}
