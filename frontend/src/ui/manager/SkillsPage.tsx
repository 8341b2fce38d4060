// Skills: the agent's skills per scope with origin, licence and rollback;
// enable and disable; other agents' skills; import from a folder, a skill or
// a pack after a preview; rollback; the carried skill and pack.
import { useEffect, useState } from "preact/hooks";
import type { ExternalSkillEntry, SkillImportCandidate, SkillImportPreview, VundSkillEntry } from "../../client/skills_types";
import { builtinPackInstalled, builtinSkillInstalled, selectable, shortHash, STATUS_TEXT } from "../../manager/skills";
import {
  chooseCandidate,
  importDone,
  installBuiltinSkill,
  loadSkills,
  newSkillsStore,
  offerBuiltinPack,
  previewImport,
  rollbackSkill,
  runImport,
  setSkillEnabled,
  skillImport,
  type SkillImport,
  type SkillsStore,
} from "../../manager/skills_store";
import { chooseFolder } from "../../state/choosers";
import { projectPath } from "../../state/manager";
import { confirmDialog } from "../../widgets/dialogs";
import { ProjectPicker, ScopeSwitch } from "./common";

function SkillRow({ skill, onChanged }: { skill: VundSkillEntry; onChanged: () => void }) {
  const toggle = async () => {
    if (await setSkillEnabled(skill, !skill.enabled)) onChanged();
  };
  const rollback = async () => {
    const body = `A versão instalada de “${skill.name}” troca de lugar com a cópia anterior${skill.rollbackVersion ? ` (${skill.rollbackVersion})` : ""}.`;
    if (!(await confirmDialog("Voltar à versão anterior", body, "Voltar", false))) return;
    if (await rollbackSkill(skill)) onChanged();
  };
  return (
    <li class="skill" data-testid="skill" data-folder={skill.folderName}>
      <div class="row">
        <strong class="grow">{skill.name}</strong>
        <span class="badge">{skill.scope === "user" ? "usuário" : "projeto"}</span>
        <span class={skill.enabled ? "badge ok" : "badge"} data-testid="skill-state">
          {skill.enabled ? "ativa" : "desativada"}
        </span>
        <button class="button" onClick={() => void toggle()} data-testid="skill-toggle">
          {skill.enabled ? "Desativar" : "Ativar"}
        </button>
        {skill.rollbackAvailable && (
          <button class="button" onClick={() => void rollback()} data-testid="skill-rollback">
            Voltar{skill.rollbackVersion ? ` para ${skill.rollbackVersion}` : ""}
          </button>
        )}
      </div>
      {skill.description && <p class="small">{skill.description}</p>}
      <p class="small muted">
        <code>{skill.folderName}</code>
        {skill.imported ? (
          <>
            {" · "}origem {skill.importSource}
            {skill.pack && (
              <span data-testid="skill-pack">
                {" · "}pack {skill.pack.name} {skill.pack.version}
              </span>
            )}
            {" · "}SHA-256 {shortHash(skill.sha256)}
            {" · "}licença: {skill.licenseFiles.length ? skill.licenseFiles.join(", ") : "nenhuma"}
          </>
        ) : (
          " · criada à mão"
        )}
      </p>
    </li>
  );
}

function Candidate({ imp, candidate: c }: { imp: SkillImport; candidate: SkillImportCandidate }) {
  return (
    <li class="candidate" data-testid="skill-candidate" data-folder={c.folderName}>
      <label class="row">
        <input type="checkbox" disabled={!selectable(c)} checked={imp.chosen.value.has(c.folderName)} onChange={(e) => chooseCandidate(imp, c.folderName, e.currentTarget.checked)} />
        <strong class="grow">{c.name}</strong>
        <span class="badge" data-testid="skill-candidate-status">
          {STATUS_TEXT[c.updateStatus]}
          {c.installedVersion ? ` (instalada ${c.installedVersion})` : ""}
        </span>
      </label>
      <p class="small muted">
        <code>{c.folderName}</code> · SHA-256 {shortHash(c.sha256)}
        {c.licenseFiles.length + c.sourceLicenseFiles.length > 0 && ` · licença: ${[...c.licenseFiles, ...c.sourceLicenseFiles].join(", ")}`}
      </p>
      {c.warning && <p class="small warn">{c.warning}</p>}
      {c.changeSummary && (
        <div class="small" data-testid="skill-change-summary">
          +{c.changeSummary.addedCount} ~{c.changeSummary.changedCount} −{c.changeSummary.removedCount}
          <pre class="change-files">{c.changeSummary.files.join("\n")}</pre>
        </div>
      )}
    </li>
  );
}

function Preview({ imp, preview: p, onImported }: { imp: SkillImport; preview: SkillImportPreview; onImported: () => void }) {
  return (
    <>
      <p class="small muted">
        De <code>{p.sourcePath}</code> para <code>{p.targetPath}</code>
      </p>
      {p.pack && (
        <div class="pack small" data-testid="skill-preview-pack">
          <strong>
            Pack {p.pack.name} {p.pack.version}
          </strong>{" "}
          <span class="muted">lock {shortHash(p.pack.lockSha256)}</span>
          {p.pack.description && <p>{p.pack.description}</p>}
          {p.pack.capabilities.map((c, i) => (
            <p key={i} class="muted">
              {c}
            </p>
          ))}
        </div>
      )}
      <ul class="candidates" data-testid="skill-candidates">
        {p.candidates.map((c) => (
          <Candidate key={c.folderName} imp={imp} candidate={c} />
        ))}
      </ul>
      <div class="row end">
        <button class="button primary" disabled={imp.busy.value || imp.chosen.value.size === 0} onClick={async () => (await runImport(imp)) && onImported()} data-testid="skill-import-run">
          Importar ou atualizar selecionadas
        </button>
      </div>
    </>
  );
}

function ImportPanel({ onImported, initialSource }: { onImported: () => void; initialSource: string }) {
  const imp = skillImport(initialSource);
  // An offered pack fills the source and is previewed. The effect runs after
  // the panel is drawn: with nothing offered it must leave alone what was
  // typed meanwhile.
  useEffect(() => {
    if (!initialSource) return;
    imp.source.value = initialSource;
    void previewImport(imp);
  }, [initialSource]);
  const choose = async () => {
    const folder = await chooseFolder("Pasta de skills");
    if (typeof folder === "string") imp.source.value = folder;
  };
  const p = imp.preview.value;
  return (
    <div class="skill-import" data-testid="skill-import">
      <div class="row">
        <input class="field grow" value={imp.source.value} placeholder="Pasta de uma skill, de várias skills ou de um pack" onInput={(e) => (imp.source.value = e.currentTarget.value)} data-testid="skill-import-source" />
        <button class="button" onClick={() => void choose()}>
          Escolher…
        </button>
        <ScopeSwitch value={imp.scope.value} onChange={(s) => (imp.scope.value = s)} testId="skill-import-scope" />
        <button class="button" disabled={imp.busy.value || imp.source.value.trim() === ""} onClick={() => void previewImport(imp)} data-testid="skill-import-preview">
          Pré-visualizar
        </button>
      </div>
      {p && <Preview imp={imp} preview={p} onImported={onImported} />}
    </div>
  );
}

function BuiltinOffers({ store, onInstalled }: { store: SkillsStore; onInstalled: () => void }) {
  const skills = store.skills.value;
  const scope = store.builtinScope.value;
  // The import's button comes first: the offers appear once the list has
  // come, and a button after them would move from under the pointer to
  // where one of them is.
  return (
    <div class="row builtin">
      <button class="button" onClick={() => (store.importing.value = !store.importing.value)} data-testid="skill-open-import">
        {store.importing.value ? "Fechar importação" : "Importar skills…"}
      </button>
      <span class="small muted">Incluídos no aplicativo, no escopo:</span>
      <ScopeSwitch value={scope} onChange={(s) => (store.builtinScope.value = s)} testId="builtin-scope" />
      {skills && !builtinSkillInstalled(skills, scope) && (
        <button class="button" onClick={async () => (await installBuiltinSkill(store)) && onInstalled()} data-testid="install-builtin-skill">
          Instalar a skill de desenvolvimento
        </button>
      )}
      {skills && !builtinPackInstalled(skills, scope) && (
        <button class="button" onClick={() => void offerBuiltinPack(store)} data-testid="offer-builtin-pack">
          Importar o pack de skills incluído…
        </button>
      )}
    </div>
  );
}

function ExternalSkills({ skills }: { skills: ExternalSkillEntry[] | null }) {
  return (
    <>
      <h3>Skills de outros agentes</h3>
      {skills && skills.length === 0 && <p class="muted">Nenhuma encontrada.</p>}
      <ul class="skills small" data-testid="external-skills">
        {(skills ?? []).map((s) => (
          <li key={s.path} class="skill">
            <strong>{s.name}</strong> <span class="badge">{s.origin}</span> <span class="badge">{s.scope === "user" ? "usuário" : "projeto"}</span>
            {s.description && <span class="muted"> — {s.description}</span>}
            <div class="muted ellipsis">{s.path}</div>
          </li>
        ))}
      </ul>
    </>
  );
}

export function SkillsPage() {
  const [store] = useState(newSkillsStore);
  const folder = projectPath();
  const load = () => void loadSkills(store, folder);
  useEffect(load, [folder]);
  const list = store.skills.value ?? [];
  return (
    <section class="manager-page" data-testid="page-skills">
      <ProjectPicker />
      {store.error.value && <p class="error-text">{store.error.value}</p>}
      <BuiltinOffers store={store} onInstalled={load} />
      {store.importing.value && (
        <ImportPanel
          initialSource={store.packSource.value}
          onImported={() => {
            importDone(store);
            load();
          }}
        />
      )}
      <h3>Skills do Vund</h3>
      {store.skills.value && list.length === 0 && <p class="muted">Nenhuma skill instalada.</p>}
      <ul class="skills" data-testid="skills">
        {list.map((s) => (
          <SkillRow key={`${s.scope}/${s.folderName}`} skill={s} onChanged={load} />
        ))}
      </ul>
      <ExternalSkills skills={store.external.value} />
    </section>
  );
}
