// The project's file tree: folders open one level at a time, files open in
// the editor; each entry can be renamed, deleted (after a confirmation),
// opened with the desktop's application or shown in the file manager.
import { signal } from "@preact/signals";
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";
import type { ProjectFileEntry } from "../client/files_types";
import { deleteEntry, deletionText, loadFolder, openWithApp, refreshAll, renameAsked, showInFolder, toggleFolder, treeFor, type TreeStore } from "../files/store";
import { formatSize, visibleRows, type TreeRow } from "../files/tree";
import { currentProject, openInEditor, projectChanges } from "../state/workspace";
import { confirmDialog } from "../widgets/dialogs";
import { FixedList, type RowPlace } from "../widgets/FixedList";
import { Menu } from "../widgets/Menu";

const ICON: Record<string, string> = { directory: "▸", markdown: "¶", image: "▣", pdf: "P", archive: "Z", text: "≡", unknown: "·" };

function entryActions(store: TreeStore, entry: ProjectFileEntry): [string, () => void][] {
  const root = store.root;
  const path = entry.relative_path;
  const isDir = entry.kind === "directory";
  return [
    ...(isDir ? [] : ([["Abrir no editor", () => openInEditor(root, path)]] as [string, () => void][])),
    ["Renomear", () => void renameAsked(store, entry)],
    ["Excluir", async () => {
      const ok = await confirmDialog(isDir ? "Excluir pasta" : "Excluir arquivo", deletionText(root, path, isDir), "Excluir");
      if (ok) await deleteEntry(store, path, isDir);
    }],
    ...(isDir ? [] : ([["Abrir com o aplicativo", () => void openWithApp(root, path)]] as [string, () => void][])),
    ["Mostrar na pasta", () => void showInFolder(root, path)],
  ];
}

// The row whose menu is mounted: a row draws only its button until its menu
// is first opened, as a Menu of its own (a component and an element more)
// costs each of the panel's first rows.
const menuAt = signal<string | null>(null);
// Set by the click that mounts a menu: only that mounting opens it, not the
// row's drawing again once scrolled out of view and back.
let opening = false;

function rowMenu(store: TreeStore, entry: ProjectFileEntry) {
  const label = `Ações de ${entry.name}`;
  if (menuAt.value === entry.relative_path) {
    const opened = opening;
    opening = false;
    return <Menu label={label} items={entryActions(store, entry)} opened={opened} />;
  }
  const open = (e: Event) => {
    e.stopPropagation();
    opening = true;
    menuAt.value = entry.relative_path;
  };
  // The button alone: the menu's own box around it places it no differently.
  return (
    <button class="icon-button" title={label} aria-label={label} aria-haspopup="menu" aria-expanded="false" onClick={open} onKeyDown={(e) => e.key === "ArrowDown" && (e.preventDefault(), open(e))}>
      ⋯
    </button>
  );
}

// A row is drawn by a function, not a component of its own, and placed in
// the list itself: the panel's first drawing pays for every component and
// element it mounts.
function drawRow(store: TreeStore, row: TreeRow, place: RowPlace) {
  const at = { ...place.style, paddingLeft: `${8 + row.depth * 14}px` };
  const line = (kind: string) => (kind ? `${place.class} tree-row ${kind}` : `${place.class} tree-row`);
  if (row.kind === "loading") return <div key={place.key} class={line("muted")} style={at}>carregando…</div>;
  if (row.kind === "error") return <div key={place.key} class={line("error-text")} style={at} title={row.text}>{row.text}</div>;
  if (row.kind === "truncated")
    return (
      <div key={place.key} class={line("warn small")} style={at} data-testid="tree-truncated">
        Mostrando os primeiros {row.shown} itens desta pasta.
      </div>
    );
  const entry = row.entry;
  const isDir = entry.kind === "directory";
  const selected = store.selected.value === entry.relative_path;
  const open = () => {
    store.selected.value = entry.relative_path;
    if (isDir) void toggleFolder(store, entry.relative_path);
    else openInEditor(store.root, entry.relative_path);
  };
  return (
    <div key={place.key} class={line(selected ? "selected" : "")} style={at} data-testid="tree-row" data-path={entry.relative_path}>
      <button class="tree-open" onClick={open} title={entry.relative_path}>
        <span class={`tree-icon ${entry.kind}`}>{isDir ? (row.expanded ? "▾" : "▸") : ICON[entry.kind]}</span>
        <span class="tree-name">{entry.name}</span>
        {!isDir && <span class="muted small tree-size">{formatSize(entry.size)}</span>}
      </button>
      {rowMenu(store, entry)}
    </div>
  );
}

export function FilesPanel() {
  const project = currentProject.value;
  const root = project?.folderPath ?? null;
  const store = root ? treeFor(root) : null;
  // Asked before the panel's first paint (an effect would wait for that
  // paint), so that the answer comes while the window paints.
  useLayoutEffect(() => {
    if (store && !store.listings.value.has("")) void loadFolder(store, "");
  }, [store]);
  // A turn of the agent, a commit or a discard may have changed the folders.
  const changes = useRef(projectChanges.value);
  useEffect(() => {
    if (store && changes.current !== projectChanges.value) void refreshAll(store);
    changes.current = projectChanges.value;
  }, [projectChanges.value]);
  if (!store || !project) return <section class="panel-body"><p class="muted">Abra uma sessão.</p></section>;
  const rows = visibleRows(store.listings.value, store.expanded.value);
  return (
    <section class="panel-body panel-fill" data-testid="files-panel">
      <div class="row">
        <h3 class="grow" title={project.folderPath}>Arquivos</h3>
        <button class="button" onClick={() => void refreshAll(store)} data-testid="files-refresh">
          Atualizar
        </button>
        <button class="button" onClick={() => void showInFolder(store.root, null)} data-testid="files-open-folder">
          Abrir pasta
        </button>
      </div>
      <FixedList class="tree" testId="file-tree" items={rows} rowHeight={24} keyOf={(r) => r.key} placed render={(r, _, place) => drawRow(store, r, place)} />
    </section>
  );
}
