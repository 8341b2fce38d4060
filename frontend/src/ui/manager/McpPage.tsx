// MCP servers: the list per scope with its source labels, warnings and
// transports; add, enable, disable and remove; import from another agent's
// JSON or TOML file after a preview.
import { useEffect, useState } from "preact/hooks";
import type { ExternalMcpPreview, McpConfigSnapshot, McpServerSummary } from "../../client/mcp_types";
import type { FieldErrors, McpField, McpForm } from "../../manager/mcp_form";
import {
  changeForm,
  chooseServer,
  loadServers,
  newMcpImport,
  newMcpStore,
  serverForm,
  previewMcpImport,
  removeServer,
  runMcpImport,
  saveServer,
  setServerEnabled,
  type McpImport,
} from "../../manager/mcp_store";
import { notify } from "../../state/app";
import { chooseFile } from "../../state/choosers";
import { projectPath } from "../../state/manager";
import { confirmDialog } from "../../widgets/dialogs";
import { ProjectPicker, ScopeSwitch, Warnings } from "./common";

function FieldError({ errors, field }: { errors: FieldErrors; field: McpField }) {
  const text = errors[field];
  return text ? (
    <span class="error-text small" data-testid={`mcp-error-${field}`}>
      {text}
    </span>
  ) : null;
}

function ServerForm({ onSaved }: { onSaved: (configPath: string) => void }) {
  const state = serverForm();
  const { errors, busy } = state;
  const f = state.form.value;
  const set = (change: Partial<McpForm>) => changeForm(state, change);
  const input = (field: keyof McpForm, label: string, multiline = false, placeholder = "") => (
    <label class="mcp-field">
      {label}
      {multiline ? (
        <textarea class="field" rows={3} value={f[field]} placeholder={placeholder} onInput={(e) => set({ [field]: e.currentTarget.value })} data-testid={`mcp-${field}`} />
      ) : (
        <input class="field" value={f[field]} placeholder={placeholder} onInput={(e) => set({ [field]: e.currentTarget.value })} data-testid={`mcp-${field}`} />
      )}
      <FieldError errors={errors.value} field={field} />
    </label>
  );
  const save = async () => {
    const path = await saveServer(state);
    if (path !== null) onSaved(path);
  };
  return (
    <form
      class="mcp-form"
      data-testid="mcp-form"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <div class="row">
        <ScopeSwitch value={f.scope} onChange={(scope) => set({ scope })} testId="mcp-scope" />
        <label class="row small">
          Transporte
          <select class="field" value={f.transport} onChange={(e) => set({ transport: e.currentTarget.value as McpForm["transport"] })} data-testid="mcp-transport">
            <option value="stdio">stdio (programa local)</option>
            <option value="http">http</option>
            <option value="sse">sse</option>
          </select>
        </label>
      </div>
      {input("name", "Nome")}
      {f.transport === "stdio" ? (
        <>
          {input("command", "Comando", false, "npx")}
          {input("args", "Argumentos (um por linha)", true)}
          {input("cwd", "Pasta de trabalho (opcional)")}
          {input("env", "Variáveis de ambiente (CHAVE=valor, uma por linha)", true)}
        </>
      ) : (
        <>
          {input("url", "URL", false, "https://")}
          {input("headers", "Cabeçalhos (CHAVE=valor, um por linha)", true)}
        </>
      )}
      {input("timeout", "Tempo limite em ms (opcional)")}
      <FieldError errors={errors.value} field="general" />
      <div class="row end">
        <button type="submit" class="button primary" disabled={busy.value} data-testid="mcp-save">
          Adicionar servidor
        </button>
      </div>
    </form>
  );
}

function Candidates({ imp, preview: p }: { imp: McpImport; preview: ExternalMcpPreview }) {
  return (
    <table class="small" data-testid="mcp-candidates">
      <tbody>
        {p.candidates.map((c) => (
          <tr key={c.name} data-testid="mcp-candidate">
            <td>
              <input
                type="checkbox"
                disabled={!c.compatible}
                checked={imp.chosen.value.has(c.name)}
                onChange={(e) => chooseServer(imp, c.name, e.currentTarget.checked)}
                aria-label={`Importar ${c.name}`}
              />
            </td>
            <td>
              <code>{c.name}</code>
            </td>
            <td>{c.transport}</td>
            <td>{c.hasCredentials && <span class="badge">credenciais</span>}</td>
            <td>{c.alreadyExists && <span class="badge" data-testid="mcp-candidate-exists">já existe</span>}</td>
            <td class="warn">{c.warning}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function ImportPanel({ onImported }: { onImported: () => void }) {
  const [imp] = useState(newMcpImport);
  const choose = async () => {
    const file = await chooseFile("Arquivo MCP de outro agente");
    if (typeof file === "string") imp.source.value = file;
  };
  const p = imp.preview.value;
  return (
    <div class="mcp-import" data-testid="mcp-import">
      <div class="row">
        <input class="field grow" value={imp.source.value} placeholder="Arquivo JSON (mcpServers) ou TOML (mcp_servers) de outro agente" onInput={(e) => (imp.source.value = e.currentTarget.value)} data-testid="mcp-import-source" />
        <button class="button" onClick={() => void choose()}>
          Escolher…
        </button>
        <ScopeSwitch value={imp.scope.value} onChange={(s) => (imp.scope.value = s)} testId="mcp-import-scope" />
        <button class="button" disabled={imp.source.value.trim() === ""} onClick={() => void previewMcpImport(imp)} data-testid="mcp-import-preview">
          Pré-visualizar
        </button>
      </div>
      {p && (
        <>
          <p class="small muted">
            De <code>{p.sourcePath}</code> para <code>{p.targetPath}</code>
          </p>
          <Candidates imp={imp} preview={p} />
          <div class="row end">
            <button class="button primary" disabled={imp.chosen.value.size === 0} onClick={async () => (await runMcpImport(imp)) && onImported()} data-testid="mcp-import-run">
              Importar selecionados
            </button>
          </div>
        </>
      )}
    </div>
  );
}

function ServerRow({ server, onChanged }: { server: McpServerSummary; onChanged: () => void }) {
  const toggle = async () => {
    if (await setServerEnabled(server, !server.enabled)) onChanged();
  };
  const remove = async () => {
    if (!(await confirmDialog("Remover servidor MCP", `O servidor “${server.name}” sai de ${server.sourceLabel}.`, "Remover"))) return;
    if (await removeServer(server)) onChanged();
  };
  return (
    <tr data-testid="mcp-server" data-name={server.name}>
      <td>
        <code>{server.name}</code>
        {server.managedGraphifyConfig && <span class="badge">Graphify</span>}
      </td>
      <td>{server.sourceLabel}</td>
      <td>{server.transport}</td>
      <td class="ellipsis">{server.executable ?? server.endpointHost ?? ""}</td>
      <td>{server.hasCredentials && <span class="badge">credenciais</span>}</td>
      <td>
        <span class={server.enabled ? "badge ok" : "badge"} data-testid="mcp-state">
          {server.enabled ? "ativo" : "desativado"}
        </span>
      </td>
      <td class="row">
        {server.manageable ? (
          <>
            <button class="button" onClick={() => void toggle()} data-testid="mcp-toggle">
              {server.enabled ? "Desativar" : "Ativar"}
            </button>
            <button class="button danger" onClick={() => void remove()} data-testid="mcp-remove">
              Remover
            </button>
          </>
        ) : (
          <span class="muted small">somente leitura</span>
        )}
      </td>
    </tr>
  );
}

function Servers({ snapshot: s, onChanged }: { snapshot: McpConfigSnapshot; onChanged: () => void }) {
  return (
    <>
      <p class="small muted">
        Configuração do usuário: <code data-testid="mcp-user-path">{s.userConfigPath}</code>
      </p>
      <Warnings items={s.warnings} testId="mcp-warnings" />
      {s.servers.length === 0 ? (
        <p class="muted">Nenhum servidor MCP configurado.</p>
      ) : (
        <table class="mcp-servers small" data-testid="mcp-servers">
          <thead>
            <tr>
              <th>Nome</th>
              <th>Origem</th>
              <th>Transporte</th>
              <th>Executa / conecta</th>
              <th />
              <th>Estado</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {s.servers.map((server) => (
              <ServerRow key={`${server.sourceKey}/${server.name}`} server={server} onChanged={onChanged} />
            ))}
          </tbody>
        </table>
      )}
    </>
  );
}

export function McpPage() {
  const [store] = useState(newMcpStore);
  const folder = projectPath();
  const load = () => void loadServers(store, folder);
  useEffect(load, [folder]);
  const s = store.snapshot.value;
  return (
    <section class="manager-page" data-testid="page-mcp">
      <ProjectPicker />
      {store.error.value && <p class="error-text">{store.error.value}</p>}
      {s && <Servers snapshot={s} onChanged={load} />}
      <div class="row">
        <button class="button" onClick={() => (store.adding.value = !store.adding.value)} data-testid="mcp-add">
          {store.adding.value ? "Fechar formulário" : "Adicionar servidor…"}
        </button>
        <button class="button" onClick={() => (store.importing.value = !store.importing.value)} data-testid="mcp-open-import">
          {store.importing.value ? "Fechar importação" : "Importar de outro agente…"}
        </button>
      </div>
      {store.adding.value && (
        <ServerForm
          onSaved={(path) => {
            notify("info", `Servidor salvo em ${path}.`);
            store.adding.value = false;
            load();
          }}
        />
      )}
      {store.importing.value && <ImportPanel onImported={load} />}
    </section>
  );
}
