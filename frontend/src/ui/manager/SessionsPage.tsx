// Sessions from elsewhere: import the agent's sessions for a project or for
// all, and the inventory of every source's sessions per project folder.
import { useSignal } from "@preact/signals";
import { api } from "../../client/api";
import { inventoryApi } from "../../client/inventory";
import type { InventoryProject, InventoryRoots, ProjectInventory } from "../../client/types";
import { extraRoots, importText, ROOT_KEYS, rootsArgument, sessionsBySource } from "../../manager/inventory";
import { attempt, catalog, notify, refreshCatalog } from "../../state/app";
import { projectPath, ProjectPicker } from "./common";
import { ScrollList } from "./ScrollList";

type Row = { kind: "group"; key: string; remote: string | null } | { kind: "project"; key: string; project: InventoryProject };

function rowsOf(inventory: ProjectInventory): Row[] {
  return inventory.groups.flatMap((g, i) => [
    { kind: "group" as const, key: `g${i}`, remote: g.remote },
    ...g.projects.map((p) => ({ kind: "project" as const, key: `p${i}:${p.path}`, project: p })),
  ]);
}

function ProjectRow({ project }: { project: InventoryProject }) {
  const open = useSignal(false);
  return (
    <div class="inventory-project" data-testid="inventory-project">
      <div class="row">
        <button class="icon-button" aria-label={open.value ? "Esconder sessões" : "Mostrar sessões"} onClick={() => (open.value = !open.value)}>
          {open.value ? "▾" : "▸"}
        </button>
        <code class="grow ellipsis" title={project.path}>
          {project.path}
        </code>
        {!project.available && <span class="badge bad">pasta ausente</span>}
        {project.worktree && <span class="badge">worktree</span>}
        {sessionsBySource(project).map(([agent, n]) => (
          <span key={agent} class="badge" data-testid="inventory-count">
            {agent}: {n}
          </span>
        ))}
        {project.sessions.length === 0 && <span class="muted small">sem sessões</span>}
      </div>
      {open.value && (
        <ul class="inventory-sessions small">
          {project.sessions.map((s, i) => (
            <li key={i}>
              <strong>{s.agent}</strong> <code>{s.id}</code> {s.file && <span class="muted ellipsis">{s.file}</span>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function SessionsPage() {
  const roots = useSignal<InventoryRoots>({});
  const inventory = useSignal<ProjectInventory | null>(null);
  const busy = useSignal<"" | "project" | "all" | "inventory">("");
  const lastImport = useSignal<string | null>(null);
  const folder = projectPath();
  const project = (catalog.value?.projects ?? []).find((p) => p.folderPath === folder) ?? null;

  const run = async (kind: "project" | "all") => {
    busy.value = kind;
    const result = await attempt(() =>
      kind === "project" && project ? inventoryApi.importSessions(project.id, extraRoots(roots.value)) : inventoryApi.syncAllSessions(extraRoots(roots.value)),
    );
    busy.value = "";
    if (!result) return;
    lastImport.value = importText(result);
    notify("info", lastImport.value);
    await refreshCatalog();
  };
  const load = async () => {
    busy.value = "inventory";
    inventory.value = (await attempt(() => inventoryApi.projectInventory(rootsArgument(roots.value)))) ?? inventory.value;
    busy.value = "";
  };
  const choose = async (key: keyof InventoryRoots) => {
    const file = key === "antigravityState";
    const title = file ? "Banco de estado do Antigravity" : "Pasta de sessões";
    const chosen = await attempt(() => (file ? api.chooseFile(title) : api.chooseFolder(title)));
    if (typeof chosen === "string") roots.value = { ...roots.value, [key]: chosen };
  };

  return (
    <section class="manager-page" data-testid="page-sessions">
      <h3>Importar sessões do agente</h3>
      <ProjectPicker none="(escolha um projeto)" />
      <div class="row">
        <button class="button primary" disabled={!project || busy.value !== ""} onClick={() => void run("project")} data-testid="import-project-sessions">
          {busy.value === "project" ? "Importando…" : "Importar sessões deste projeto"}
        </button>
        <button class="button" disabled={busy.value !== ""} onClick={() => void run("all")} data-testid="import-all-sessions">
          {busy.value === "all" ? "Importando…" : "Importar de todos os projetos"}
        </button>
      </div>
      {lastImport.value && (
        <p class="small" data-testid="import-result">
          {lastImport.value}
        </p>
      )}

      <h3>Inventário de sessões por projeto</h3>
      <details>
        <summary class="small">Pastas das fontes (opcional)</summary>
        <div class="roots">
          {ROOT_KEYS.map(([key, label]) => (
            <div key={key} class="row small">
              <span class="root-label">{label}</span>
              <input
                class="field grow"
                value={roots.value[key] ?? ""}
                placeholder="padrão"
                onInput={(e) => (roots.value = { ...roots.value, [key]: e.currentTarget.value })}
                data-testid={`root-${key}`}
              />
              <button class="button" onClick={() => void choose(key)}>
                Escolher…
              </button>
            </div>
          ))}
        </div>
      </details>
      <div class="row">
        <button class="button" disabled={busy.value !== ""} onClick={() => void load()} data-testid="load-inventory">
          {busy.value === "inventory" ? "Lendo…" : inventory.value ? "Ler de novo" : "Ler inventário"}
        </button>
      </div>
      {inventory.value && (
        <>
          <table class="sources small" data-testid="inventory-sources">
            <thead>
              <tr>
                <th>Fonte</th>
                <th>Encontradas</th>
                <th>Ignoradas</th>
                <th>Pastas ausentes</th>
                <th>Notas</th>
              </tr>
            </thead>
            <tbody>
              {inventory.value.sources.map((s) => (
                <tr key={s.agent} data-testid="inventory-source">
                  <td title={s.roots.join("\n")}>{s.agent}</td>
                  <td>{s.found}</td>
                  <td>{s.skipped}</td>
                  <td>
                    {s.missingRoots} de {s.roots.length}
                  </td>
                  <td>
                    {s.note}
                    {s.snapshotNote && <div class="muted">{s.snapshotNote}</div>}
                    {s.unassociated.length > 0 && <div class="muted">{s.unassociated.length} conversa(s) sem projeto associado</div>}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          {inventory.value.groups.length === 0 ? (
            <p class="muted">Nenhuma sessão encontrada.</p>
          ) : (
            <ScrollList
              class="inventory-list"
              testId="inventory-groups"
              items={rowsOf(inventory.value)}
              keyOf={(r) => r.key}
              render={(r) =>
                r.kind === "group" ? (
                  <h4 class="inventory-group" data-testid="inventory-group">
                    {r.remote ?? "Sem repositório remoto"}
                  </h4>
                ) : (
                  <ProjectRow project={r.project} />
                )
              }
            />
          )}
        </>
      )}
    </section>
  );
}
