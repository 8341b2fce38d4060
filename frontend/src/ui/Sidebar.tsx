// The catalog: client spaces, projects and their sessions, with the filter
// bar and the actions on each.
import { useSignal, type Signal } from "@preact/signals";
import type { RefObject } from "preact";
import { memo } from "preact/compat";
import { useCallback, useEffect, useMemo, useRef } from "preact/hooks";
import type { ClientSpace, ProjectRecord, SessionRecord } from "../client/catalog_types";
import { sessionSpace, type SidebarFilter, type SpaceFilter } from "../catalog/filters";
import {
  catalog,
  catalogError,
  filter,
  selectedSessionId,
  setFilter,
  settingsOpen,
  visibleProjects,
} from "../state/app";
import {
  copySession,
  createProject,
  createSpace,
  deleteProject,
  deleteSession,
  deleteSpace,
  moveProjectFolder,
  newSession,
  renameProject,
  renameSession,
  renameSpace,
  setProjectSpace,
  setSessionSpace,
  toggleProjectArchived,
  toggleSessionArchived,
} from "../state/catalog_edits";
import { openSession } from "../state/chat";
import { chooseFolder } from "../state/choosers";
import { openManager } from "../state/manager";
import { activityText } from "../catalog/rows";
import { rowHeight, SIDEBAR_OVERSCAN, sidebarRows, type SidebarRow } from "../catalog/sidebar_rows";
import { closeNewProjectForm, newProjectDraft, newProjectFormOpen } from "../hints/store";
import { snippets } from "../state/snippets";
import { choiceDialog, confirmDialog, promptDialog } from "../widgets/dialogs";
import { FixedList } from "../widgets/FixedList";
import { Menu } from "../widgets/Menu";
import { SessionBadge } from "./SessionBadge";

const NO_SPACE = "\u0000none";
const INHERIT = "\u0000inherit";

// A space picked from the list (null: none; "inherit": the project's);
// undefined when cancelled.
async function chooseSpace(current: string | null, spaces: ClientSpace[], allowInherit: boolean): Promise<string | null | "inherit" | undefined> {
  const choices: [string, string][] = [
    ...(allowInherit ? ([[INHERIT, "Seguir o projeto"]] as [string, string][]) : []),
    [NO_SPACE, "Nenhum espaço"],
    ...spaces.map((s): [string, string] => [s.id, s.name]),
  ];
  const initial = current ?? (allowInherit ? INHERIT : NO_SPACE);
  const answer = await choiceDialog("Espaço", choices, initial, "Atribuir");
  if (answer === null) return undefined;
  if (answer === NO_SPACE) return null;
  return answer === INHERIT ? "inherit" : answer;
}

function SessionRow({ project, session }: { project: ProjectRecord; session: SessionRecord }) {
  const spaces = catalog.value?.spaces ?? [];
  const active = selectedSessionId.value === session.id;
  const space = spaces.find((s) => s.id === sessionSpace(session, project));
  const snippet = snippets.value.get(session.id);
  const actions: [string, () => void][] = [
    // The dialog closes once the new title is there to show.
    ["Renomear", () => void promptDialog("Renomear sessão", session.title, "Salvar", (title) => renameSession(project, session, title))],
    ["Clonar", () => void copySession(project, session)],
    ["Espaço…", async () => {
      const choice = await chooseSpace(session.spaceOverride ? session.spaceId : null, spaces, true);
      if (choice === undefined) return;
      const inherit = choice === "inherit";
      await setSessionSpace(project, session, inherit ? null : choice, inherit);
    }],
    [session.archivedAt ? "Desarquivar" : "Arquivar", () => void toggleSessionArchived(project, session)],
    ["Excluir", async () => {
      if (!(await confirmDialog("Excluir sessão", `A sessão "${session.title}" e suas mensagens serão removidas do catálogo.`, "Excluir"))) return;
      await deleteSession(project, session);
    }],
  ];
  return (
    <div class={active ? "session active" : "session"} data-testid="session" data-session-id={session.id}>
      <button class="session-open" onClick={() => openSession(session.id)} title={session.title}>
        <span class="session-title" data-testid="session-title">
          {session.title}
        </span>
        {snippet && (
          <span class="session-snippet small" data-testid="session-snippet">
            {snippet}
          </span>
        )}
        <span class="muted small">
          <SessionBadge sessionId={session.id} />
          {activityText(session.updatedAt, Date.now())} · {session.messageCount} msg{session.archivedAt ? " · arquivada" : ""}
          {session.spaceOverride && space ? ` · ${space.name}` : ""}
        </span>
      </button>
      <Menu label="Ações da sessão" items={actions} />
    </div>
  );
}

function ProjectRow({ project }: { project: ProjectRecord }) {
  const spaces = catalog.value?.spaces ?? [];
  const space = spaces.find((s) => s.id === project.spaceId);
  const actions: [string, () => void][] = [
    ["Nova sessão", () => void newSession(project)],
    // A name or folder refused stays in its dialog, to be mended.
    ["Renomear", () => void promptDialog("Renomear projeto", project.name, "Salvar", (name) => renameProject(project, name))],
    ["Mover pasta", async () => {
      const chosen = await chooseFolder("Nova pasta do projeto");
      if (typeof chosen === "string") await moveProjectFolder(project, chosen);
      else await promptDialog("Nova pasta do projeto", project.folderPath, "Mover", async (folder) => !folder || moveProjectFolder(project, folder));
    }],
    ["Espaço…", async () => {
      const choice = await chooseSpace(project.spaceId, spaces, false);
      if (choice === undefined || choice === "inherit") return;
      await setProjectSpace(project, choice);
    }],
    [project.archivedAt ? "Desarquivar" : "Arquivar", () => void toggleProjectArchived(project)],
    ["Excluir", async () => {
      const ok = await confirmDialog(
        "Excluir projeto",
        `O projeto "${project.name}", suas sessões e mensagens serão removidos do catálogo. A pasta ${project.folderPath} fica no disco.`,
        "Excluir",
      );
      if (ok) await deleteProject(project);
    }],
  ];
  return (
    <div class="project" data-testid="project" data-project-id={project.id}>
      <div class="project-head">
        <div class="project-name" title={project.folderPath}>
          <strong>{project.name}</strong>
          <span class={project.folderAvailable ? "muted small path" : "warn small path"}>
            {project.folderAvailable ? project.folderPath : `${project.folderPath} (pasta indisponível)`}
          </span>
          {(project.archivedAt || space) && (
            <span class="muted small">{[project.archivedAt ? "arquivado" : "", space?.name ?? ""].filter(Boolean).join(" · ")}</span>
          )}
        </div>
        <Menu label="Ações do projeto" items={actions} testId="project-menu" />
      </div>
    </div>
  );
}

// Opened by "+": it takes the focus, and Esc (or Cancelar) closes it and
// gives the focus back to "+".
function NewProjectForm({ onDone, onCancel }: { onDone: () => void; onCancel: () => void }) {
  const first = useRef<HTMLInputElement>(null);
  useEffect(() => first.current?.focus(), []);
  const { name, folder, create } = newProjectDraft;
  const busy = useSignal(false);
  const submit = async (e: Event) => {
    e.preventDefault();
    busy.value = true;
    const made = await createProject(name.value, folder.value, create.value);
    busy.value = false;
    if (made) onDone();
  };
  const browse = async () => {
    const chosen = await chooseFolder("Pasta do projeto");
    if (typeof chosen === "string") {
      folder.value = chosen;
      if (!name.value) name.value = chosen.split("/").filter(Boolean).pop() ?? "";
    }
  };
  return (
    <form
      class="new-project"
      onSubmit={submit}
      onKeyDown={(e) => {
        if (e.key !== "Escape" || e.defaultPrevented) return;
        e.preventDefault();
        e.stopPropagation();
        onCancel();
      }}
      aria-label="Novo projeto"
      data-testid="new-project-form"
    >
      <label>
        Nome
        <input ref={first} class="field" value={name.value} onInput={(e) => (name.value = e.currentTarget.value)} data-testid="new-project-name" />
      </label>
      <label>
        Pasta
        <div class="row">
          <input class="field" value={folder.value} onInput={(e) => (folder.value = e.currentTarget.value)} placeholder="/caminho/da/pasta" data-testid="new-project-folder" />
          <button type="button" class="button" onClick={browse}>
            Escolher…
          </button>
        </div>
      </label>
      <label class="check">
        <input type="checkbox" checked={create.value} onChange={(e) => (create.value = e.currentTarget.checked)} /> Criar a pasta se não existir
      </label>
      <div class="row end">
        <button type="button" class="button" onClick={onCancel}>
          Cancelar
        </button>
        <button type="submit" class="button primary" disabled={busy.value} data-testid="new-project-create">
          Criar projeto
        </button>
      </div>
    </form>
  );
}

function Spaces() {
  const spaces = catalog.value?.spaces ?? [];
  const current = filter.value.space;
  const value = current === "all" ? "all" : current === "none" ? "none" : current.id;
  const pick = (v: string) => setFilter({ space: (v === "all" || v === "none" ? v : { id: v }) as SpaceFilter });
  const selected = typeof current === "object" ? spaces.find((s) => s.id === current.id) : undefined;
  return (
    <div class="spaces row">
      <select class="field" value={value} onChange={(e) => pick(e.currentTarget.value)} aria-label="Espaço" data-testid="space-filter">
        <option value="all">Todos os espaços</option>
        <option value="none">Sem espaço</option>
        {spaces.map((s) => (
          <option key={s.id} value={s.id}>
            {s.name}
          </option>
        ))}
      </select>
      <Menu
        label="Espaços"
        items={[
          ["Novo espaço", () => void promptDialog("Novo espaço", "", "Criar", createSpace)],
          ...(selected
            ? ([
                ["Renomear espaço", () => void promptDialog("Renomear espaço", selected.name, "Salvar", (name) => renameSpace(selected.id, name))],
                ["Excluir espaço", async () => {
                  if (!(await confirmDialog("Excluir espaço", `O espaço "${selected.name}" será excluído; projetos e sessões ficam.`, "Excluir"))) return;
                  await deleteSpace(selected.id);
                }],
              ] as [string, () => void][])
            : []),
        ]}
      />
    </div>
  );
}

// Only the rows in view are drawn: a catalog of thousands of sessions lists
// as fast as a few.
function CatalogList({ projects }: { projects: ProjectRecord[] }) {
  const rows = useMemo(() => sidebarRows(projects), [projects]);
  const spaces = catalog.value?.spaces;
  const found = snippets.value;
  const spaceIds = useMemo(() => new Set((spaces ?? []).map((s) => s.id)), [spaces]);
  const heightOf = useCallback((row: SidebarRow) => rowHeight(row, spaceIds, found), [spaceIds, found]);
  return (
    <FixedList<SidebarRow>
      class="projects"
      testId="projects"
      items={rows}
      rowHeight={heightOf}
      overscan={SIDEBAR_OVERSCAN}
      keyOf={(row) => row.key}
      render={(row) => (row.kind === "project" ? <ProjectRow project={row.project} /> : <SessionRow project={row.project} session={row.session} />)}
    />
  );
}

// The sidebar's title with its "+" (the new-project form), the manager and
// the settings.
function SidebarHead({ creating, plus }: { creating: Signal<boolean>; plus: RefObject<HTMLButtonElement> }) {
  return (
    <header class="sidebar-head">
      <img src="/mark.svg" alt="" width="24" height="24" />
      <strong class="grow">{__TARVO_PRODUCT_NAME__}</strong>
      <button
        ref={plus}
        class="icon-button"
        title="Novo projeto"
        aria-label="Novo projeto"
        aria-expanded={creating.value}
        data-testid="new-project"
        onClick={() => (creating.value ? closeNewProjectForm() : (creating.value = true))}
      >
        +
      </button>
      <button class="icon-button" title="Agente e extensões" aria-label="Agente e extensões" data-testid="open-manager" onClick={() => openManager()}>
        ☰
      </button>
      <button class="icon-button" title="Configurações" aria-label="Configurações" data-testid="open-settings" onClick={() => (settingsOpen.value = true)}>
        ⚙
      </button>
    </header>
  );
}

// Memoised: the workspace around it (side panel, terminals, settings)
// redraws without redrawing the catalog.
export const Sidebar = memo(function Sidebar() {
  const creating = newProjectFormOpen;
  const plus = useRef<HTMLButtonElement>(null);
  // Closed without a project: the focus goes back to "+".
  const closeForm = () => {
    closeNewProjectForm();
    plus.current?.focus();
  };
  const f = filter.value;
  const set = <K extends keyof SidebarFilter>(key: K) => (value: SidebarFilter[K]) => setFilter({ [key]: value } as Partial<SidebarFilter>);
  const projects = visibleProjects.value;
  const shownSessions = projects.reduce((n, p) => n + p.sessions.length, 0);
  return (
    <aside class="sidebar" data-testid="sidebar">
      <SidebarHead creating={creating} plus={plus} />
      {creating.value && <NewProjectForm onDone={closeNewProjectForm} onCancel={closeForm} />}
      <div class="filters">
        <input
          id="busca"
          class="field"
          type="search"
          placeholder="Buscar projetos, sessões e mensagens (Ctrl+K)"
          value={f.query}
          onInput={(e) => set("query")(e.currentTarget.value)}
          data-testid="search"
        />
        <div class="row">
          <select class="field" value={f.scope} onChange={(e) => set("scope")(e.currentTarget.value as SidebarFilter["scope"])} aria-label="Escopo">
            <option value="all">Tudo</option>
            <option value="projects">Projetos</option>
            <option value="sessions">Sessões</option>
          </select>
          <select class="field" value={f.sort} onChange={(e) => set("sort")(e.currentTarget.value as SidebarFilter["sort"])} aria-label="Ordem">
            <option value="project_name_asc">Nome A–Z</option>
            <option value="project_name_desc">Nome Z–A</option>
            <option value="project_newest">Mais novos</option>
            <option value="project_oldest">Mais antigos</option>
            <option value="session_oldest">Sessões antigas primeiro</option>
          </select>
        </div>
        <div class="row">
          <select class="field" value={f.dateRange} onChange={(e) => set("dateRange")(e.currentTarget.value as SidebarFilter["dateRange"])} aria-label="Período">
            <option value="all">Qualquer data</option>
            <option value="today">Últimas 24 h</option>
            <option value="7d">7 dias</option>
            <option value="30d">30 dias</option>
          </select>
          <select class="field" value={f.dateField} onChange={(e) => set("dateField")(e.currentTarget.value as SidebarFilter["dateField"])} aria-label="Data de">
            <option value="session_updated">Sessão atualizada</option>
            <option value="session_created">Sessão criada</option>
            <option value="project_updated">Projeto atualizado</option>
            <option value="project_created">Projeto criado</option>
          </select>
        </div>
        <label class="check small">
          <input type="checkbox" checked={f.includeArchived} onChange={(e) => set("includeArchived")(e.currentTarget.checked)} /> Mostrar arquivados
        </label>
        <Spaces />
      </div>
      {catalogError.value && <p class="error-text">{catalogError.value}</p>}
      <CatalogList projects={projects} />
      {catalog.value && projects.length === 0 && <p class="muted empty">Nada encontrado.</p>}
      {catalog.value && (
        <footer class="muted small sidebar-foot" data-testid="sidebar-count">
          {projects.length} {projects.length === 1 ? "projeto" : "projetos"} · {shownSessions} {shownSessions === 1 ? "sessão" : "sessões"}
        </footer>
      )}
    </aside>
  );
});
