// The git panel of the open project: branch and tracking state, the changed
// files grouped as git groups them with stage, unstage and discard (per file
// and per group; discarding asks first), the commit box, branches with
// switch and create, and the log with load-more; a file or a commit opens
// its differences.
import type { Signal } from "@preact/signals";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { GitLogEntry, GitStatus } from "../client/git_types";
import {
  branchLine,
  discardQuestion,
  groupPaths,
  groupStatus,
  logHasMore,
  READING_LETTER,
  READING_TEXT,
  statusList,
  type StatusGroup,
  type StatusListRow,
  type StatusRow,
} from "../git/status";
import {
  chosenCommit,
  commit,
  commitMessage,
  committing,
  discardChanges,
  forgetReadings,
  initRepository,
  loadBranches,
  loadMoreLog,
  loadStatus,
  logPath,
  newGitStore,
  showLog,
  stagePaths,
  switchBranch,
  type GitStore,
} from "../git/store";
import { currentProject, projectChanges } from "../state/workspace";
import { showCommitDiff, showWorkingDiff } from "../git/diff";
import { confirmDialog, promptDialog } from "../widgets/dialogs";
import { FixedList } from "../widgets/FixedList";

// What the rows of the status list act on.
interface Target {
  store: GitStore;
  folder: string;
  root: string;
}

async function discard({ store, folder }: Target, paths: string[]): Promise<void> {
  if (!(await confirmDialog("Descartar alterações", discardQuestion(paths), "Descartar"))) return;
  await discardChanges(store, folder, paths);
}

async function showDiff({ root }: Target, path: string): Promise<void> {
  await showWorkingDiff(root, path);
}

function GroupRow({ target, group }: { target: Target; group: StatusGroup }) {
  const { store, folder } = target;
  const paths = groupPaths(group);
  return (
    <div class="git-group" data-testid={`git-group-${group.id}`}>
      <strong class="grow">
        {group.title} ({group.rows.length})
      </strong>
      {group.id === "staged" ? (
        <button class="icon-button" title="Tirar tudo da preparação" onClick={() => void stagePaths(store, folder, paths, false)} data-testid="git-unstage-all">
          −
        </button>
      ) : (
        <>
          <button class="icon-button" title="Descartar tudo" onClick={() => void discard(target, paths)} data-testid="git-discard-all">
            ↺
          </button>
          <button class="icon-button" title="Preparar tudo" onClick={() => void stagePaths(store, folder, paths, true)} data-testid="git-stage-all">
            +
          </button>
        </>
      )}
    </div>
  );
}

function FileRow({ target, row: r }: { target: Target; row: StatusRow }) {
  const { store, folder } = target;
  return (
    <div class="git-file" data-testid="git-file" data-path={r.path} data-group={r.group}>
      <span class={`git-letter ${r.reading}`} title={READING_TEXT[r.reading]}>
        {READING_LETTER[r.reading]}
      </span>
      <button class="link grow path" onClick={() => void showDiff(target, r.path)} title={r.from ? `${r.from} → ${r.path}` : r.path}>
        {r.path}
      </button>
      {r.group === "staged" ? (
        <button class="icon-button" title="Tirar da preparação" onClick={() => void stagePaths(store, folder, [r.path], false)} data-testid="git-unstage">
          −
        </button>
      ) : (
        <>
          {r.group !== "conflicts" && (
            <button class="icon-button" title="Descartar" onClick={() => void discard(target, [r.path])} data-testid="git-discard">
              ↺
            </button>
          )}
          <button class="icon-button" title="Preparar" onClick={() => void stagePaths(store, folder, [r.path], true)} data-testid="git-stage">
            +
          </button>
        </>
      )}
    </div>
  );
}

function CommitBox({ store, folder, staged }: { store: GitStore; folder: string; staged: StatusGroup | undefined }) {
  const message = commitMessage(folder);
  return (
    <div class="commit-box">
      <textarea
        class="field"
        placeholder="Mensagem do commit (Ctrl+Enter faz o commit)"
        value={message.value}
        onInput={(e) => (message.value = e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            void commit(store, folder);
          }
        }}
        data-testid="git-message"
      />
      <button class="button primary" disabled={store.busy.value || committing(folder).value || !staged} onClick={() => void commit(store, folder)} data-testid="git-commit">
        Commit ({staged?.rows.length ?? 0})
      </button>
    </div>
  );
}

function Changes({ target, status }: { target: Target; status: GitStatus }) {
  const groups = groupStatus(status);
  const rows = statusList(groups);
  const render = (item: StatusListRow) => (item.kind === "group" ? <GroupRow target={target} group={item.group} /> : <FileRow target={target} row={item.row} />);
  return (
    <>
      {rows.length === 0 ? <p class="muted">Nada a fazer: a cópia de trabalho está limpa.</p> : <FixedList class="git-list" testId="git-status" items={rows} rowHeight={26} keyOf={(r) => r.key} render={render} />}
      <CommitBox store={target.store} folder={target.folder} staged={groups.find((g) => g.id === "staged")} />
    </>
  );
}

function BranchBar({ store, folder, status }: { store: GitStore; folder: string; status: GitStatus }) {
  const branches = store.branches.value;
  // A name git refuses stays in the dialog, to be mended.
  const create = () => promptDialog("Novo branch (criado a partir do atual)", "", "Criar e trocar", async (name) => !name || switchBranch(store, folder, name, true));
  const current = branches?.current ?? status.branch ?? "";
  // A switch git refused leaves the list on the branch still checked out:
  // nothing else is drawn again to put it back.
  const choose = async (select: HTMLSelectElement) => {
    if (!(await switchBranch(store, folder, select.value, false))) select.value = current;
  };
  return (
    <div class="row">
      <select
        class="field grow"
        aria-label="Branch"
        value={current}
        onFocus={() => branches ?? void loadBranches(store, folder)}
        onChange={(e) => void choose(e.currentTarget)}
        data-testid="git-branches"
      >
        {(branches?.branches ?? (status.branch ? [status.branch] : [])).map((b) => (
          <option key={b} value={b}>
            {b}
          </option>
        ))}
      </select>
      <button class="button" onClick={() => void create()}>
        Novo branch
      </button>
    </div>
  );
}

function NotRepository({ store, folder }: { store: GitStore; folder: string }) {
  return (
    <section class="panel-body" data-testid="git-panel">
      <h3>Git</h3>
      <p class="muted">A pasta do projeto não está em um repositório Git.</p>
      <button class="button primary" onClick={() => void initRepository(store, folder)} data-testid="git-init">
        Criar repositório
      </button>
    </section>
  );
}

function Repository({ store, folder, status }: { store: GitStore; folder: string; status: GitStatus }) {
  const view = store.view.value;
  const log = store.log.value;
  return (
    <section class="panel-body panel-fill" data-testid="git-panel">
      <div class="row">
        <h3 class="grow" title={status.root ?? ""}>
          Git <span class="muted small" data-testid="git-branch">{branchLine(status)}</span>
        </h3>
        <button class="button" onClick={() => void loadStatus(store, folder)} data-testid="git-refresh">
          Atualizar
        </button>
      </div>
      <BranchBar store={store} folder={folder} status={status} />
      <nav class="tabs">
        <button class={view === "changes" ? "tab active" : "tab"} onClick={() => (store.view.value = "changes")} data-testid="git-tab-changes">
          Alterações ({status.files.length})
        </button>
        <button class={view === "log" ? "tab active" : "tab"} onClick={() => showLog(store, folder)} data-testid="git-tab-log">
          Histórico
        </button>
      </nav>
      {view === "changes" ? (
        <Changes target={{ store, folder, root: status.root! }} status={status} />
      ) : (
        <GitLog
          root={status.root!}
          path={logPath(folder)}
          chosen={chosenCommit(folder)}
          log={log}
          more={logHasMore(log?.length ?? null, store.logLimit.value)}
          onMore={() => loadMoreLog(store, folder)}
        />
      )}
    </section>
  );
}

export function GitPanel() {
  const folder = currentProject.value?.folderPath ?? null;
  const [store] = useState(newGitStore);
  useEffect(() => forgetReadings(store, folder), [folder]);
  useEffect(() => void (folder && loadStatus(store, folder)), [folder, projectChanges.value]);
  if (!folder) return <section class="panel-body"><p class="muted">Abra uma sessão.</p></section>;
  const status = store.status.value;
  if (store.failure.value) return <section class="panel-body"><p class="error-text">{store.failure.value}</p></section>;
  if (!status) return <section class="panel-body"><p class="muted">Lendo o repositório…</p></section>;
  if (!status.isRepository) return <NotRepository store={store} folder={folder} />;
  return <Repository store={store} folder={folder} status={status} />;
}

interface GitLogProps {
  root: string;
  path: Signal<string>;
  chosen: Signal<string | null>;
  log: GitLogEntry[] | null;
  more: boolean;
  onMore: () => void;
}

// The log opened with a commit chosen (one from a later page lies out of
// sight): its row is brought into view at the log's first drawing only, so
// that a read again or a scroll of the user's is never undone.
function useChosenInView(log: GitLogEntry[] | null, chosen: string | null) {
  const list = useRef<HTMLUListElement>(null);
  const drawn = useRef(false);
  useLayoutEffect(() => {
    if (drawn.current || !log) return;
    drawn.current = true;
    const at = chosen === null ? -1 : log.findIndex((c) => c.sha === chosen);
    if (at >= 0) list.current?.children[at]?.scrollIntoView({ block: "center" });
  }, [log]);
  return list;
}

function GitLog({ root, path, chosen, log, more, onMore }: GitLogProps) {
  const list = useChosenInView(log, chosen.peek());
  if (!log) return <p class="muted">Lendo o histórico…</p>;
  if (log.length === 0) return <p class="muted">Ainda não há commits.</p>;
  const show = async (c: GitLogEntry) => {
    if (!c.sha || !path.value.trim()) return;
    await showCommitDiff(root, c.sha, c.shortSha ?? c.sha.slice(0, 7), path.value.trim());
  };
  return (
    <div class="git-log" data-testid="git-log">
      <ul class="commits" ref={list}>
        {log.map((c) => (
          <li key={c.sha} class={c.sha && chosen.value === c.sha ? "active" : ""}>
            <button class="checkpoint" onClick={() => (chosen.value = chosen.value === c.sha ? null : c.sha)} data-testid="git-commit-row">
              <span>
                <code>{c.shortSha}</code> {c.subject}
              </span>
              <span class="muted small">
                {c.author} · {c.date ? new Date(c.date).toLocaleString("pt-BR") : ""}
              </span>
            </button>
            {c.sha && chosen.value === c.sha && (
              <div class="row commit-show">
                <input class="field grow" placeholder="arquivo (caminho no repositório)" value={path.value} onInput={(e) => (path.value = e.currentTarget.value)} data-testid="git-show-path" />
                <button class="button" onClick={() => void show(c)} data-testid="git-show">
                  Ver diferenças
                </button>
              </div>
            )}
          </li>
        ))}
      </ul>
      {more && (
        <button class="button" onClick={onMore} data-testid="git-log-more">
          Carregar mais
        </button>
      )}
    </div>
  );
}
