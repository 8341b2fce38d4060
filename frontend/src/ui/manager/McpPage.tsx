// MCP servers: the list per scope with its source labels, warnings and
// transports; add, enable, disable and remove; import from another agent's
// JSON or TOML file after a preview.
import { useSignal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { api, errorText } from "../../client/api";
import { mcpApi } from "../../client/mcp";
import type { ExternalMcpPreview, McpConfigSnapshot, McpScope, McpServerSummary } from "../../client/types";
import { emptyMcpForm, fieldOfError, mcpRequest, validateMcpForm, type FieldErrors, type McpField, type McpForm } from "../../manager/mcp_form";
import { attempt, notify } from "../../state/app";
import { confirmDialog } from "../dialogs";
import { binary, projectPath, ProjectPicker, ScopeSwitch, Warnings } from "./common";

function FieldError({ errors, field }: { errors: FieldErrors; field: McpField }) {
  const text = errors[field];
  return text ? (
    <span class="error-text small" data-testid={`mcp-error-${field}`}>
      {text}
    </span>
  ) : null;
}

function ServerForm({ onSaved }: { onSaved: (configPath: string) => void }) {
  const form = useSignal<McpForm>({ ...emptyMcpForm, scope: projectPath() ? "project" : "user" });
  const errors = useSignal<FieldErrors>({});
  const busy = useSignal(false);
  const f = form.value;
  const set = (change: Partial<McpForm>) => (form.value = { ...form.value, ...change });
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
    const found = validateMcpForm(f);
    errors.value = found;
    if (Object.keys(found).length > 0) return;
    busy.value = true;
    try {
      const result = await mcpApi.save(mcpRequest(f, binary(), projectPath()));
      form.value = { ...emptyMcpForm, scope: f.scope };
      onSaved(result.configPath);
    } catch (error) {
      const text = errorText(error);
      errors.value = { [fieldOfError(text)]: text };
    } finally {
      busy.value = false;
    }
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

function ImportPanel({ onImported }: { onImported: () => void }) {
  const source = useSignal("");
  const scope = useSignal<McpScope>(projectPath() ? "project" : "user");
  const preview = useSignal<ExternalMcpPreview | null>(null);
  const chosen = useSignal<Set<string>>(new Set());
  const request = () => ({ sourcePath: source.value, binary: binary(), scope: scope.value, projectPath: scope.value === "project" ? projectPath() : null });
  const look = async () => {
    preview.value = null;
    const answer = await attempt(() => mcpApi.previewImport(request()));
    if (!answer) return;
    preview.value = answer;
    chosen.value = new Set(answer.candidates.filter((c) => c.compatible && !c.alreadyExists).map((c) => c.name));
  };
  const run = async () => {
    const names = (preview.value?.candidates ?? []).filter((c) => chosen.value.has(c.name)).map((c) => c.name);
    const result = await attempt(() => mcpApi.importServers(request(), names));
    if (!result) return;
    notify("info", `Importados: ${result.imported.join(", ") || "nenhum"}${result.skipped.length ? `; já existiam: ${result.skipped.join(", ")}` : ""}. Arquivo: ${result.configPath}`);
    preview.value = null;
    onImported();
  };
  const p = preview.value;
  return (
    <div class="mcp-import" data-testid="mcp-import">
      <div class="row">
        <input class="field grow" value={source.value} placeholder="Arquivo JSON (mcpServers) ou TOML (mcp_servers) de outro agente" onInput={(e) => (source.value = e.currentTarget.value)} data-testid="mcp-import-source" />
        <button
          class="button"
          onClick={async () => {
            const file = await attempt(() => api.chooseFile("Arquivo MCP de outro agente"));
            if (typeof file === "string") source.value = file;
          }}
        >
          Escolher…
        </button>
        <ScopeSwitch value={scope.value} onChange={(s) => (scope.value = s)} testId="mcp-import-scope" />
        <button class="button" disabled={source.value.trim() === ""} onClick={() => void look()} data-testid="mcp-import-preview">
          Pré-visualizar
        </button>
      </div>
      {p && (
        <>
          <p class="small muted">
            De <code>{p.sourcePath}</code> para <code>{p.targetPath}</code>
          </p>
          <table class="small" data-testid="mcp-candidates">
            <tbody>
              {p.candidates.map((c) => (
                <tr key={c.name} data-testid="mcp-candidate">
                  <td>
                    <input
                      type="checkbox"
                      disabled={!c.compatible}
                      checked={chosen.value.has(c.name)}
                      onChange={(e) => {
                        const next = new Set(chosen.value);
                        if (e.currentTarget.checked) next.add(c.name);
                        else next.delete(c.name);
                        chosen.value = next;
                      }}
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
          <div class="row end">
            <button class="button primary" disabled={chosen.value.size === 0} onClick={() => void run()} data-testid="mcp-import-run">
              Importar selecionados
            </button>
          </div>
        </>
      )}
    </div>
  );
}

function ServerRow({ server, onChanged }: { server: McpServerSummary; onChanged: () => void }) {
  const target = { binary: binary(), scope: server.scope, projectPath: server.scope === "project" ? projectPath() : null, name: server.name };
  const toggle = async () => {
    if (await attempt(() => mcpApi.setEnabled(target, !server.enabled))) onChanged();
  };
  const remove = async () => {
    if (!(await confirmDialog("Remover servidor MCP", `O servidor “${server.name}” sai de ${server.sourceLabel}.`, "Remover"))) return;
    if (await attempt(() => mcpApi.remove(target))) onChanged();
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

export function McpPage() {
  const snapshot = useSignal<McpConfigSnapshot | null>(null);
  const error = useSignal<string | null>(null);
  const adding = useSignal(false);
  const importing = useSignal(false);
  const folder = projectPath();
  const load = async () => {
    try {
      snapshot.value = await mcpApi.list(binary(), folder);
      error.value = null;
    } catch (e) {
      error.value = errorText(e);
    }
  };
  useEffect(() => void load(), [folder]);
  const s = snapshot.value;
  return (
    <section class="manager-page" data-testid="page-mcp">
      <ProjectPicker />
      {error.value && <p class="error-text">{error.value}</p>}
      {s && (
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
                  <ServerRow key={`${server.sourceKey}/${server.name}`} server={server} onChanged={() => void load()} />
                ))}
              </tbody>
            </table>
          )}
        </>
      )}
      <div class="row">
        <button class="button" onClick={() => (adding.value = !adding.value)} data-testid="mcp-add">
          {adding.value ? "Fechar formulário" : "Adicionar servidor…"}
        </button>
        <button class="button" onClick={() => (importing.value = !importing.value)} data-testid="mcp-open-import">
          {importing.value ? "Fechar importação" : "Importar de outro agente…"}
        </button>
      </div>
      {adding.value && (
        <ServerForm
          onSaved={(path) => {
            notify("info", `Servidor salvo em ${path}.`);
            adding.value = false;
            void load();
          }}
        />
      )}
      {importing.value && <ImportPanel onImported={() => void load()} />}
    </section>
  );
}
