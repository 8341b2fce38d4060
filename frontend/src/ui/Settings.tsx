// Settings: the agent binary with its probe, the permission policy of a
// project, catalog backup and restore, and the product's version.
import { useSignal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { api, errorText } from "../client/api";
import {
  CAPABILITIES,
  PRESETS,
  type Capability,
  type DefaultDecision,
  type HindsightReadiness,
  type MemoryBackend,
  type VundMemorySettings,
  type PermissionPolicy,
  type Preset,
  type PolicyRule,
  type VundProbe,
} from "../client/types";
import { attempt, catalog, findSession, host, notify, refreshCatalog, selectedSessionId, settingsOpen } from "../state/app";
import { agentBinary, memoryChoiceMade } from "../state/layout";
import { confirmDialog, promptDialog } from "./dialogs";

const CAPABILITY_TEXT: Record<Capability, string> = {
  read: "Leitura",
  edit: "Edição",
  shell: "Terminal",
  network: "Rede",
  mcp: "MCP",
  delegate: "Delegação",
  other: "Outras",
};
const DECISION_TEXT: Record<DefaultDecision, string> = { allow: "Permitir", ask: "Perguntar", deny: "Negar" };
const PRESET_TEXT: Record<Preset, string> = { livre: "Livre", leitura: "Somente leitura", equilibrado: "Equilibrado", personalizado: "Personalizado" };

// The defaults that each preset stands for; "personalizado" keeps them.
export function presetDefaults(preset: Preset, current: Record<Capability, DefaultDecision>): Record<Capability, DefaultDecision> {
  const all = (d: DefaultDecision) => Object.fromEntries(CAPABILITIES.map((c) => [c, d])) as Record<Capability, DefaultDecision>;
  switch (preset) {
    case "livre":
      return all("allow");
    case "leitura":
      return { ...all("deny"), read: "allow" };
    case "equilibrado":
      return { ...all("ask"), read: "allow" };
    case "personalizado":
      return current;
  }
}

function AgentTab() {
  const binary = useSignal(agentBinary.value);
  const probe = useSignal<VundProbe | null>(null);
  const busy = useSignal(false);
  const run = async () => {
    busy.value = true;
    agentBinary.value = binary.value.trim();
    probe.value = (await attempt(() => api.probeAgent(binary.value.trim()))) ?? null;
    busy.value = false;
  };
  useEffect(() => void run(), []);
  const p = probe.value;
  return (
    <section data-testid="settings-agent">
      <label>
        Binário do agente (vazio: procurar no PATH e nos lugares de costume)
        <div class="row">
          <input class="field" value={binary.value} onInput={(e) => (binary.value = e.currentTarget.value)} placeholder="vund" />
          <button
            class="button"
            onClick={async () => {
              const chosen = await attempt(() => api.chooseFile("Binário do agente"));
              if (typeof chosen === "string") binary.value = chosen;
            }}
          >
            Escolher…
          </button>
          <button class="button primary" onClick={() => void run()} disabled={busy.value}>
            Salvar e testar
          </button>
        </div>
      </label>
      {p && (
        <div class={p.available ? "probe ok" : "probe failed"} data-testid="probe">
          {p.available ? (
            <p>
              Encontrado: <code>{p.binary}</code> versão <code>{p.version}</code>
            </p>
          ) : (
            <>
              <p>{p.error?.split(" | ")[0]}</p>
              <ul class="candidates">
                {(p.error ?? "").split(" | ").slice(1).map((line, i) => (
                  <li key={i}>
                    <code>{line}</code>
                  </li>
                ))}
              </ul>
            </>
          )}
          <p class="muted small">Pasta atual do aplicativo: {p.currentDir || "(desconhecida)"}</p>
        </div>
      )}
    </section>
  );
}

function PolicyEditor() {
  const projects = catalog.value?.projects ?? [];
  const current = findSession(selectedSessionId.value)?.project;
  const projectPath = useSignal(current?.folderPath ?? projects[0]?.folderPath ?? "");
  const policy = useSignal<PermissionPolicy | null>(null);
  const dirty = useSignal(false);
  useEffect(() => {
    policy.value = null;
    dirty.value = false;
    if (projectPath.value) void attempt(() => api.getPolicy(projectPath.value)).then((p) => (policy.value = p ?? null));
  }, [projectPath.value]);
  const change = (next: PermissionPolicy) => {
    policy.value = next;
    dirty.value = true;
  };
  const p = policy.value;
  const setRule = (i: number, rule: Partial<PolicyRule>) => p && change({ ...p, rules: p.rules.map((r, j) => (j === i ? { ...r, ...rule } : r)) });
  const save = async () => {
    if (!p) return;
    const saved = await attempt(() => api.savePolicy(projectPath.value, p));
    if (saved) {
      policy.value = saved;
      dirty.value = false;
      notify("info", "Política de permissões salva.");
    }
  };
  return (
    <section data-testid="settings-permissions">
      <label>
        Projeto
        <select class="field" value={projectPath.value} onChange={(e) => (projectPath.value = e.currentTarget.value)} data-testid="policy-project">
          {projects.map((pr) => (
            <option key={pr.id} value={pr.folderPath}>
              {pr.name} — {pr.folderPath}
            </option>
          ))}
        </select>
      </label>
      {p && (
        <>
          <div class="row">
            <label class="grow">
              Predefinição
              <select
                class="field"
                value={p.preset}
                onChange={(e) => {
                  const preset = e.currentTarget.value as Preset;
                  change({ ...p, preset, defaults: presetDefaults(preset, p.defaults) });
                }}
                data-testid="policy-preset"
              >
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
                <select
                  class="field"
                  value={p.defaults[cap]}
                  onChange={(e) => change({ ...p, preset: "personalizado", defaults: { ...p.defaults, [cap]: e.currentTarget.value as DefaultDecision } })}
                >
                  {(["allow", "ask", "deny"] as const).map((d) => (
                    <option key={d} value={d}>
                      {DECISION_TEXT[d]}
                    </option>
                  ))}
                </select>
              </label>
            ))}
          </div>
          <h4>Regras (valem antes dos padrões; termine com * para um prefixo)</h4>
          <table class="rules" data-testid="policy-rules">
            <tbody>
              {p.rules.map((rule, i) => (
                <tr key={i} data-testid="policy-rule">
                  <td>
                    <select class="field" value={rule.capability} onChange={(e) => setRule(i, { capability: e.currentTarget.value as Capability })}>
                      {CAPABILITIES.map((c) => (
                        <option key={c} value={c}>
                          {CAPABILITY_TEXT[c]}
                        </option>
                      ))}
                    </select>
                  </td>
                  <td class="grow">
                    <input class="field" value={rule.match} onInput={(e) => setRule(i, { match: e.currentTarget.value })} placeholder="git status*" data-testid="rule-match" />
                  </td>
                  <td>
                    <select class="field" value={rule.decision} onChange={(e) => setRule(i, { decision: e.currentTarget.value as "allow" | "deny" })} data-testid="rule-decision">
                      <option value="allow">Permitir</option>
                      <option value="deny">Negar</option>
                    </select>
                  </td>
                  <td>
                    <button class="icon-button" aria-label="Remover regra" onClick={() => change({ ...p, rules: p.rules.filter((_, j) => j !== i) })}>
                      ×
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <button class="button" onClick={() => change({ ...p, rules: [...p.rules, { capability: "shell", match: "", decision: "allow", createdAt: Date.now() }] })} data-testid="add-rule">
            Adicionar regra
          </button>
          <h4>Papéis do Builder (servidores MCP permitidos)</h4>
          {Object.entries(p.roles).map(([name, role]) => (
            <div class="row" key={name}>
              <code class="grow">{name}</code>
              <input
                class="field"
                value={Array.isArray(role.mcp) ? role.mcp.join(", ") : role.mcp}
                onChange={(e) => {
                  const text = e.currentTarget.value.trim();
                  const mcp = text === "all" || text === "none" ? text : text.split(",").map((s) => s.trim()).filter(Boolean);
                  change({ ...p, roles: { ...p.roles, [name]: { mcp } } });
                }}
                title="all, none ou uma lista separada por vírgulas"
              />
              <button
                class="icon-button"
                aria-label="Remover papel"
                onClick={() => {
                  const { [name]: _gone, ...rest } = p.roles;
                  change({ ...p, roles: rest });
                }}
              >
                ×
              </button>
            </div>
          ))}
          <button
            class="button"
            onClick={async () => {
              const name = await promptDialog("Nome do papel (letras minúsculas e hífens)", "", "Adicionar");
              if (name) change({ ...p, roles: { ...p.roles, [name.trim()]: { mcp: "none" } } });
            }}
          >
            Adicionar papel
          </button>
          <div class="row end">
            {dirty.value && <span class="muted small grow">Alterações não salvas</span>}
            <button class="button primary" onClick={() => void save()} data-testid="policy-save">
              Salvar política
            </button>
          </div>
        </>
      )}
    </section>
  );
}

const BACKENDS: [MemoryBackend, string][] = [
  ["off", "Desligada"],
  ["local", "Local"],
  ["mnemozevo", "Mnemozevo"],
  ["hindsight", "Hindsight (servidor)"],
  ["vadarezorori", "Vadarezorori"],
];

// The agent's memory: which backend it uses and its Hindsight server, read
// and changed through the agent's own configuration.
function MemoryTab() {
  const settings = useSignal<VundMemorySettings | null>(null);
  const failure = useSignal<string | null>(null);
  const url = useSignal("");
  const tested = useSignal<HindsightReadiness | null>(null);
  const busy = useSignal(false);
  useEffect(() => {
    api.memorySettings(agentBinary.value, memoryChoiceMade.value).then(
      (s) => {
        settings.value = s;
        url.value = s.hindsightApiUrl;
      },
      (e) => (failure.value = errorText(e)),
    );
  }, []);
  const run = async <T,>(work: () => Promise<T>): Promise<T | undefined> => {
    busy.value = true;
    const result = await attempt(work);
    busy.value = false;
    return result;
  };
  const s = settings.value;
  return (
    <section data-testid="settings-memory">
      <p class="muted">A memória do agente guarda o que ele aprende entre conversas; a escolha fica na configuração do próprio agente.</p>
      {failure.value && <p class="error-text" data-testid="memory-error">{failure.value}</p>}
      {!s && !failure.value && <p class="muted">Consultando a configuração do agente…</p>}
      {s && (
        <>
          <label>
            Memória
            <select
              class="field"
              value={s.backend}
              disabled={busy.value}
              onChange={async (e) => {
                const backend = e.currentTarget.value as MemoryBackend;
                const confirmed = await run(() => api.setMemoryBackend(agentBinary.value, backend));
                if (confirmed) {
                  memoryChoiceMade.value = true;
                  settings.value = { ...s, backend: confirmed as MemoryBackend };
                  notify("info", `Memória do agente: ${confirmed}.`);
                } else settings.value = { ...s };
              }}
              data-testid="memory-backend"
            >
              {BACKENDS.map(([id, text]) => (
                <option key={id} value={id}>
                  {text}
                </option>
              ))}
            </select>
          </label>
          <h4>Servidor Hindsight</h4>
          <div class="row">
            <input class="field grow" value={url.value} onInput={(e) => (url.value = e.currentTarget.value)} placeholder="http://127.0.0.1:8888" data-testid="hindsight-url" />
            <button
              class="button"
              disabled={busy.value}
              onClick={async () => {
                const saved = await run(() => api.setHindsightUrl(agentBinary.value, url.value));
                if (saved) {
                  url.value = saved;
                  settings.value = { ...s, hindsightApiUrl: saved };
                  notify("info", "Endereço do Hindsight salvo.");
                }
              }}
              data-testid="hindsight-save"
            >
              Salvar
            </button>
            <button
              class="button"
              disabled={busy.value}
              onClick={async () => {
                tested.value = null;
                tested.value = (await run(() => api.testHindsight(agentBinary.value, url.value))) ?? null;
              }}
              data-testid="hindsight-test"
            >
              Testar
            </button>
          </div>
          {tested.value && (
            <p class="probe ok" data-testid="hindsight-ok">
              O servidor respondeu HTTP {tested.value.status} em <code>{tested.value.url}</code>.
            </p>
          )}
        </>
      )}
    </section>
  );
}

function CatalogTab() {
  const destination = useSignal("");
  const source = useSignal("");
  return (
    <section data-testid="settings-catalog">
      <h4>Cópia de segurança</h4>
      <div class="row">
        <input class="field grow" value={destination.value} onInput={(e) => (destination.value = e.currentTarget.value)} placeholder="/caminho/backup.sqlite3" />
        <button
          class="button"
          onClick={async () => {
            const chosen = await attempt(() => api.chooseSaveFile("Salvar cópia do catálogo", "catalogo-tarvo.sqlite3"));
            if (typeof chosen === "string") destination.value = chosen;
          }}
        >
          Escolher…
        </button>
        <button
          class="button primary"
          onClick={async () => {
            const path = await attempt(() => api.backupCatalog(destination.value));
            if (path) notify("info", `Cópia salva em ${path}.`);
          }}
        >
          Fazer cópia
        </button>
      </div>
      <h4>Restaurar</h4>
      <div class="row">
        <input class="field grow" value={source.value} onInput={(e) => (source.value = e.currentTarget.value)} placeholder="/caminho/backup.sqlite3" />
        <button
          class="button"
          onClick={async () => {
            const chosen = await attempt(() => api.chooseFile("Cópia do catálogo para restaurar"));
            if (typeof chosen === "string") source.value = chosen;
          }}
        >
          Escolher…
        </button>
        <button
          class="button danger"
          onClick={async () => {
            if (!(await confirmDialog("Restaurar catálogo", "O catálogo atual será substituído pela cópia; ele fica guardado ao lado, com outro nome.", "Restaurar"))) return;
            const kept = await attempt(() => api.restoreCatalog(source.value));
            if (kept) {
              notify("info", `Catálogo restaurado. O anterior ficou em ${kept}.`);
              selectedSessionId.value = null;
              void refreshCatalog();
            }
          }}
        >
          Restaurar
        </button>
      </div>
    </section>
  );
}

export function Settings() {
  const tab = useSignal<"agent" | "memory" | "permissions" | "catalog" | "about">("agent");
  if (!settingsOpen.value) return null;
  const tabs: [typeof tab.value, string][] = [
    ["agent", "Agente"],
    ["memory", "Memória"],
    ["permissions", "Permissões"],
    ["catalog", "Catálogo"],
    ["about", "Sobre"],
  ];
  return (
    <div class="overlay" onKeyDown={(e) => e.key === "Escape" && (settingsOpen.value = false)}>
      <div class="settings" role="dialog" aria-label="Configurações" data-testid="settings">
        <header class="row">
          <h2 class="grow">Configurações</h2>
          <button class="icon-button" aria-label="Fechar" onClick={() => (settingsOpen.value = false)} data-testid="close-settings">
            ×
          </button>
        </header>
        <nav class="tabs">
          {tabs.map(([id, text]) => (
            <button key={id} class={tab.value === id ? "tab active" : "tab"} onClick={() => (tab.value = id)} data-testid={`tab-${id}`}>
              {text}
            </button>
          ))}
        </nav>
        <div class="settings-body">
          {tab.value === "agent" && <AgentTab />}
          {tab.value === "memory" && <MemoryTab />}
          {tab.value === "permissions" && <PolicyEditor />}
          {tab.value === "catalog" && <CatalogTab />}
          {tab.value === "about" && (
            <section data-testid="settings-about">
              <p>
                {__TARVO_PRODUCT_NAME__} {__TARVO_VERSION__} ({__TARVO_IDENTIFIER__})
              </p>
              {host.value && (
                <p class="muted">
                  Lado nativo: {host.value.appVersion}, {host.value.host}, {host.value.platform}, contrato {host.value.contractVersion}
                </p>
              )}
            </section>
          )}
        </div>
      </div>
    </div>
  );
}
