// The permission policy of a project: a preset, the default decision per
// kind of action, rules that come before the defaults, and the Builder's
// roles with the MCP servers each may use.
import { useEffect, useState } from "preact/hooks";
import {
  CAPABILITIES,
  PRESETS,
  type Capability,
  type DefaultDecision,
  type PermissionPolicy,
  type Preset,
  type RuleDecision,
} from "../client/policy_types";
import {
  CAPABILITY_TEXT,
  DECISION_TEXT,
  PRESET_TEXT,
  roleOf,
  roleText,
  withDefault,
  withNewRule,
  withoutRole,
  withoutRule,
  withPreset,
  withRole,
  withRuleChange,
} from "../policy/policy";
import { changePolicy, editorStore, loadPolicy, savePolicy, type PolicyStore } from "../policy/store";
import { catalog, findSession, selectedSessionId } from "../state/app";
import { confirmDialog, promptDialog } from "../widgets/dialogs";

interface EditorProps {
  policy: PermissionPolicy;
  change: (next: PermissionPolicy) => void;
}

function Defaults({ policy: p, change }: EditorProps) {
  return (
    <>
      <div class="row">
        <label class="grow">
          Predefinição
          <select class="field" value={p.preset} onChange={(e) => change(withPreset(p, e.currentTarget.value as Preset))} data-testid="policy-preset">
            {PRESETS.map((name) => (
              <option key={name} value={name}>
                {PRESET_TEXT[name]}
              </option>
            ))}
          </select>
        </label>
      </div>
      <h4>Padrões por tipo de ação</h4>
      <div class="defaults">
        {CAPABILITIES.map((cap) => (
          <label key={cap}>
            {CAPABILITY_TEXT[cap]}
            <select class="field" value={p.defaults[cap]} onChange={(e) => change(withDefault(p, cap, e.currentTarget.value as DefaultDecision))} data-testid={`policy-default-${cap}`}>
              {(["allow", "ask", "deny"] as const).map((d) => (
                <option key={d} value={d}>
                  {DECISION_TEXT[d]}
                </option>
              ))}
            </select>
          </label>
        ))}
      </div>
    </>
  );
}

function Rules({ policy: p, change }: EditorProps) {
  const set = (i: number, rule: Parameters<typeof withRuleChange>[2]) => change(withRuleChange(p, i, rule));
  return (
    <>
      <h4>Regras (valem antes dos padrões; termine com * para um prefixo)</h4>
      <table class="rules" data-testid="policy-rules">
        <tbody>
          {p.rules.map((rule, i) => (
            <tr key={i} data-testid="policy-rule">
              <td>
                <select class="field" value={rule.capability} onChange={(e) => set(i, { capability: e.currentTarget.value as Capability })}>
                  {CAPABILITIES.map((c) => (
                    <option key={c} value={c}>
                      {CAPABILITY_TEXT[c]}
                    </option>
                  ))}
                </select>
              </td>
              <td class="grow">
                <input class="field" value={rule.match} onInput={(e) => set(i, { match: e.currentTarget.value })} placeholder="git status*" data-testid="rule-match" />
              </td>
              <td>
                <select class="field" value={rule.decision} onChange={(e) => set(i, { decision: e.currentTarget.value as RuleDecision })} data-testid="rule-decision">
                  <option value="allow">Permitir</option>
                  <option value="deny">Negar</option>
                </select>
              </td>
              <td>
                <button class="icon-button" aria-label="Remover regra" onClick={() => change(withoutRule(p, i))}>
                  ×
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <button class="button" onClick={() => change(withNewRule(p, Date.now()))} data-testid="add-rule">
        Adicionar regra
      </button>
    </>
  );
}

function Roles({ policy: p, change }: EditorProps) {
  const add = async () => {
    const name = await promptDialog("Nome do papel (letras minúsculas e hífens)", "", "Adicionar");
    if (name) change(withRole(p, name.trim(), { mcp: "none" }));
  };
  return (
    <>
      <h4>Papéis do Builder (servidores MCP permitidos)</h4>
      {Object.entries(p.roles).map(([name, role]) => (
        <div class="row" key={name}>
          <code class="grow">{name}</code>
          <input class="field" value={roleText(role)} onChange={(e) => change(withRole(p, name, roleOf(e.currentTarget.value)))} title="all, none ou uma lista separada por vírgulas" />
          <button class="icon-button" aria-label="Remover papel" onClick={() => change(withoutRole(p, name))}>
            ×
          </button>
        </div>
      ))}
      <button class="button" onClick={() => void add()}>
        Adicionar papel
      </button>
    </>
  );
}

// A damaged file reads as "ask" for everything; saving the policy shown
// rewrites it whole.
export function DamagedNotice({ store }: { store: PolicyStore }) {
  if (!store.policy.value?.damaged) return null;
  return (
    <p class="banner recovered" role="alert" data-testid="policy-damaged">
      A política de permissões deste projeto está danificada e não pôde ser lida: até ser salva de novo, toda ação
      pede aprovação.{" "}
      <button class="button" onClick={() => void savePolicy(store)} data-testid="policy-rewrite">
        Regravar política
      </button>
    </p>
  );
}

// Another project's policy replaces the one shown: its unsaved changes go
// only once the user agreed.
async function chooseProject(store: PolicyStore, select: HTMLSelectElement): Promise<void> {
  const path = select.value;
  if (store.dirty.value && !(await confirmDialog("Trocar de projeto sem salvar", "As alterações na política de permissões serão perdidas.", "Trocar"))) {
    select.value = store.projectPath.value;
    return;
  }
  store.dirty.value = false;
  store.projectPath.value = path;
}

function ProjectChoice({ store }: { store: PolicyStore }) {
  const projects = catalog.value?.projects ?? [];
  return (
    <label>
      Projeto
      <select class="field" value={store.projectPath.value} onChange={(e) => void chooseProject(store, e.currentTarget)} data-testid="policy-project">
        {projects.map((pr) => (
          <option key={pr.id} value={pr.folderPath}>
            {pr.name} — {pr.folderPath}
          </option>
        ))}
      </select>
    </label>
  );
}

export function PolicyEditor() {
  const [store] = useState(() => editorStore(findSession(selectedSessionId.value)?.project.folderPath ?? catalog.value?.projects[0]?.folderPath ?? ""));
  // A kept store shows its unsaved changes, not the file read again.
  useEffect(() => void (store.dirty.value || loadPolicy(store)), [store.projectPath.value]);
  const p = store.policy.value;
  const change = (next: PermissionPolicy) => changePolicy(store, next);
  return (
    <section data-testid="settings-permissions">
      <ProjectChoice store={store} />
      <DamagedNotice store={store} />
      {p && (
        <>
          <Defaults policy={p} change={change} />
          <Rules policy={p} change={change} />
          <Roles policy={p} change={change} />
          <div class="row end">
            {store.dirty.value && <span class="muted small grow">Alterações não salvas</span>}
            <button class="button primary" onClick={() => void savePolicy(store)} data-testid="policy-save">
              Salvar política
            </button>
          </div>
        </>
      )}
    </section>
  );
}
