// Skills: the agent's skills per scope with origin, licence and rollback;
// enable and disable; other agents' skills; import from a folder, a skill or
// a pack after a preview; rollback; the carried skill and pack.
import { useSignal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { api, errorText } from "../../client/api";
import { skillsApi } from "../../client/skills";
import type { ExternalSkillEntry, SkillImportPreview, SkillScope, VundSkillEntry } from "../../client/types";
import { builtinPackInstalled, builtinSkillInstalled, defaultSelection, importRequest, importSummary, selectable, shortHash, STATUS_TEXT } from "../../manager/skills";
import { attempt, notify } from "../../state/app";
import { confirmDialog } from "../dialogs";
import { binary, projectPath, ProjectPicker, ScopeSwitch } from "./common";

function target(scope: SkillScope) {
  return { binary: binary(), scope, projectPath: scope === "project" ? projectPath() : null };
}

function SkillRow({ skill, onChanged }: { skill: VundSkillEntry; onChanged: () => void }) {
  const toggle = async () => {
    if (await attempt(() => skillsApi.setEnabled(target(skill.scope), skill.folderName, !skill.enabled))) onChanged();
  };
  const rollback = async () => {
    const body = `A versão instalada de “${skill.name}” troca de lugar com a cópia anterior${skill.rollbackVersion ? ` (${skill.rollbackVersion})` : ""}.`;
    if (!(await confirmDialog("Voltar à versão anterior", body, "Voltar", false))) return;
    const result = await attempt(() => skillsApi.rollback(target(skill.scope), skill.folderName));
    if (!result) return;
    notify("info", `Skill ${result.folderName} voltou à versão ${result.version ?? "anterior"}.`);
    onChanged();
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

function ImportPanel({ onImported, initialSource }: { onImported: () => void; initialSource: string }) {
  const source = useSignal(initialSource);
  const scope = useSignal<SkillScope>(projectPath() ? "project" : "user");
  const preview = useSignal<SkillImportPreview | null>(null);
  const chosen = useSignal<Set<string>>(new Set());
  const busy = useSignal(false);
  useEffect(() => {
    source.value = initialSource;
    if (initialSource) void look();
  }, [initialSource]);
  async function look() {
    preview.value = null;
    busy.value = true;
    const answer = await attempt(() => skillsApi.preview(target(scope.value), source.value));
    busy.value = false;
    if (!answer) return;
    preview.value = answer;
    chosen.value = defaultSelection(answer);
  }
  const run = async () => {
    const p = preview.value;
    if (!p) return;
    busy.value = true;
    const result = await attempt(() => skillsApi.importSkills(importRequest(p, chosen.value, target(scope.value))));
    busy.value = false;
    if (!result) return;
    notify("info", importSummary(result));
    preview.value = null;
    onImported();
  };
  const p = preview.value;
  return (
    <div class="skill-import" data-testid="skill-import">
      <div class="row">
        <input class="field grow" value={source.value} placeholder="Pasta de uma skill, de várias skills ou de um pack" onInput={(e) => (source.value = e.currentTarget.value)} data-testid="skill-import-source" />
        <button
          class="button"
          onClick={async () => {
            const folder = await attempt(() => api.chooseFolder("Pasta de skills"));
            if (typeof folder === "string") source.value = folder;
          }}
        >
          Escolher…
        </button>
        <ScopeSwitch value={scope.value} onChange={(s) => (scope.value = s)} testId="skill-import-scope" />
        <button class="button" disabled={busy.value || source.value.trim() === ""} onClick={() => void look()} data-testid="skill-import-preview">
          Pré-visualizar
        </button>
      </div>
      {p && (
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
              <li key={c.folderName} class="candidate" data-testid="skill-candidate" data-folder={c.folderName}>
                <label class="row">
                  <input
                    type="checkbox"
                    disabled={!selectable(c)}
                    checked={chosen.value.has(c.folderName)}
                    onChange={(e) => {
                      const next = new Set(chosen.value);
                      if (e.currentTarget.checked) next.add(c.folderName);
                      else next.delete(c.folderName);
                      chosen.value = next;
                    }}
                  />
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
            ))}
          </ul>
          <div class="row end">
            <button class="button primary" disabled={busy.value || chosen.value.size === 0} onClick={() => void run()} data-testid="skill-import-run">
              Importar ou atualizar selecionadas
            </button>
          </div>
        </>
      )}
    </div>
  );
}

export function SkillsPage() {
  const skills = useSignal<VundSkillEntry[] | null>(null);
  const external = useSignal<ExternalSkillEntry[] | null>(null);
  const error = useSignal<string | null>(null);
  const importing = useSignal(false);
  const packSource = useSignal("");
  const builtinScope = useSignal<SkillScope>("user");
  const folder = projectPath();
  const load = async () => {
    try {
      skills.value = await skillsApi.list(binary(), folder);
      error.value = null;
    } catch (e) {
      error.value = errorText(e);
    }
    external.value = (await attempt(() => skillsApi.listExternal(folder))) ?? null;
  };
  useEffect(() => void load(), [folder]);
  const installSkill = async () => {
    const result = await attempt(() => skillsApi.installBuiltinSkill(target(builtinScope.value)));
    if (!result) return;
    notify("info", result.installed ? `${result.packName} instalada em ${result.skillPath}. Vale para as próximas sessões.` : `${result.packName} já estava instalada.`);
    void load();
  };
  const offerPack = async () => {
    const prepared = await attempt(() => skillsApi.prepareBuiltinPack());
    if (!prepared) return;
    importing.value = true;
    packSource.value = prepared.sourcePath;
  };
  const list = skills.value ?? [];
  return (
    <section class="manager-page" data-testid="page-skills">
      <ProjectPicker />
      {error.value && <p class="error-text">{error.value}</p>}
      <div class="row builtin">
        <span class="small muted">Incluídos no aplicativo, no escopo:</span>
        <ScopeSwitch value={builtinScope.value} onChange={(s) => (builtinScope.value = s)} testId="builtin-scope" />
        {skills.value && !builtinSkillInstalled(list, builtinScope.value) && (
          <button class="button" onClick={() => void installSkill()} data-testid="install-builtin-skill">
            Instalar a skill de desenvolvimento
          </button>
        )}
        {skills.value && !builtinPackInstalled(list, builtinScope.value) && (
          <button class="button" onClick={() => void offerPack()} data-testid="offer-builtin-pack">
            Importar o pack de skills incluído…
          </button>
        )}
        <button class="button" onClick={() => (importing.value = !importing.value)} data-testid="skill-open-import">
          {importing.value ? "Fechar importação" : "Importar skills…"}
        </button>
      </div>
      {importing.value && (
        <ImportPanel
          initialSource={packSource.value}
          onImported={() => {
            importing.value = false;
            packSource.value = "";
            void load();
          }}
        />
      )}
      <h3>Skills do Vund</h3>
      {skills.value && list.length === 0 && <p class="muted">Nenhuma skill instalada.</p>}
      <ul class="skills" data-testid="skills">
        {list.map((s) => (
          <SkillRow key={`${s.scope}/${s.folderName}`} skill={s} onChanged={() => void load()} />
        ))}
      </ul>
      <h3>Skills de outros agentes</h3>
      {external.value && external.value.length === 0 && <p class="muted">Nenhuma encontrada.</p>}
      <ul class="skills small" data-testid="external-skills">
        {(external.value ?? []).map((s) => (
          <li key={s.path} class="skill">
            <strong>{s.name}</strong> <span class="badge">{s.origin}</span> <span class="badge">{s.scope === "user" ? "usuário" : "projeto"}</span>
            {s.description && <span class="muted"> — {s.description}</span>}
            <div class="muted ellipsis">{s.path}</div>
          </li>
        ))}
      </ul>
    </section>
  );
}
