// Sessions from elsewhere: import the agent's sessions for a project or for
// all, and the inventory of every source's sessions per project folder.
import { useSignal } from "@preact/signals";
import { useState } from "preact/hooks";
import type { InventoryProject, ProjectInventory } from "../../client/inventory_types";
import { inventoryRows, ROOT_KEYS, sessionsBySource } from "../../manager/inventory";
import { chooseRoot, importSessions, loadInventory, newSessionsStore, setRoot, type SessionsStore } from "../../manager/sessions_store";
import { catalog } from "../../state/app";
import { VirtualList } from "../../widgets/VirtualList";
import { projectPath } from "../../state/manager";
import { ProjectPicker } from "./common";
import { countText } from "../../text/format";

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

function ImportSessions({ store }: { store: SessionsStore }) {
  const folder = projectPath();
  const project = (catalog.value?.projects ?? []).find((p) => p.folderPath === folder) ?? null;
  const busy = store.busy.value;
  return (
    <>
      <h3>Importar sessões do agente</h3>
      <ProjectPicker none="(escolha um projeto)" />
      <div class="row">
        <button class="button primary" disabled={!project || busy !== ""} onClick={() => project && void importSessions(store, project.id)} data-testid="import-project-sessions">
          {busy === "project" ? "Importando…" : "Importar sessões deste projeto"}
        </button>
        <button class="button" disabled={busy !== ""} onClick={() => void importSessions(store, null)} data-testid="import-all-sessions">
          {busy === "all" ? "Importando…" : "Importar de todos os projetos"}
        </button>
      </div>
      {store.lastImport.value && (
        <p class="small" data-testid="import-result">
          {store.lastImport.value}
        </p>
      )}
    </>
  );
}

function SourceFolders({ store }: { store: SessionsStore }) {
  return (
    <details>
      <summary class="small">Pastas das fontes (opcional)</summary>
      <div class="roots">
        {ROOT_KEYS.map(([key, label]) => (
          <div key={key} class="row small">
            <span class="root-label">{label}</span>
            <input
              class="field grow"
              value={store.roots.value[key] ?? ""}
              placeholder="padrão"
              onInput={(e) => setRoot(store, key, e.currentTarget.value)}
              data-testid={`root-${key}`}
            />
            <button class="button" onClick={() => void chooseRoot(store, key)}>
              Escolher…
            </button>
          </div>
        ))}
      </div>
    </details>
  );
}

function Sources({ inventory }: { inventory: ProjectInventory }) {
  return (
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
        {inventory.sources.map((s) => (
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
              {s.unassociated.length > 0 && <div class="muted">{countText(s.unassociated.length, "conversa", "conversas")} sem projeto associado</div>}
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Inventory({ inventory }: { inventory: ProjectInventory }) {
  return (
    <>
      <Sources inventory={inventory} />
      {inventory.groups.length === 0 ? (
        <p class="muted">Nenhuma sessão encontrada.</p>
      ) : (
        <VirtualList
          class="scroll-list inventory-list"
          testId="inventory-groups"
          items={inventoryRows(inventory)}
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
  );
}

export function SessionsPage() {
  const [store] = useState(newSessionsStore);
  const inventory = store.inventory.value;
  return (
    <section class="manager-page" data-testid="page-sessions">
      <ImportSessions store={store} />

      <h3>Inventário de sessões por projeto</h3>
      <SourceFolders store={store} />
      <div class="row">
        <button class="button" disabled={store.busy.value !== ""} onClick={() => void loadInventory(store)} data-testid="load-inventory">
          {store.busy.value === "inventory" ? "Lendo…" : inventory ? "Ler de novo" : "Ler inventário"}
        </button>
      </div>
      {inventory && <Inventory inventory={inventory} />}
    </section>
  );
}
