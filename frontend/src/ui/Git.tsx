// The git panel of the open project: branch and tracking state, the changed
// files grouped as git groups them with stage, unstage and discard (per file
// and per group; discarding asks first), the commit box, branches with
// switch and create, and the log with load-more; a file or a commit opens
// its differences.
import { useSignal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { api, errorText } from "../client/api";
import type { GitBranches, GitLogEntry, GitStatus } from "../client/types";
import { branchLine, groupPaths, groupStatus, READING_LETTER, READING_TEXT, type StatusGroup, type StatusRow } from "../git/status";
import { attempt, notify } from "../state/app";
import { currentProject, projectChanged, projectChanges } from "../state/workspace";
import { diffInCommit, diffWorkingFile, openDiff } from "./Diff";
import { confirmDialog, promptDialog } from "./dialogs";
import { FixedList } from "./FixedList";

type ListRow = { kind: "group"; key: string; group: StatusGroup } | { kind: "file"; key: string; row: StatusRow };

const LOG_PAGE = 30;

export function GitPanel() {
  const project = currentProject.value;
  const folder = project?.folderPath ?? null;
  const status = useSignal<GitStatus | null>(null);
  const failure = useSignal<string | null>(null);
  const message = useSignal("");
  const busy = useSignal(false);
  const branches = useSignal<GitBranches | null>(null);
  const log = useSignal<GitLogEntry[] | null>(null);
  const logLimit = useSignal(LOG_PAGE);
  const view = useSignal<"changes" | "log">("changes");

  const load = async () => {
    if (!folder) return;
    try {
      status.value = await api.gitStatus(folder);
      failure.value = null;
    } catch (error) {
      failure.value = errorText(error);
    }
    if (view.value === "log") await loadLog();
  };
  const loadLog = async () => {
    if (!folder) return;
    log.value = (await attempt(() => api.gitLog(folder, logLimit.value))) ?? log.value;
  };
  useEffect(() => {
    status.value = null;
    branches.value = null;
    log.value = null;
    logLimit.value = LOG_PAGE;
  }, [folder]);
  useEffect(() => void load(), [folder, projectChanges.value]);

  if (!folder) return <section class="panel-body"><p class="muted">Abra uma sessão.</p></section>;
  const run = async (work: () => Promise<unknown>) => {
    busy.value = true;
    const done = await attempt(() => work().then(() => true));
    busy.value = false;
    if (done) projectChanged();
    return done === true;
  };
  const s = status.value;
  if (failure.value) return <section class="panel-body"><p class="error-text">{failure.value}</p></section>;
  if (!s) return <section class="panel-body"><p class="muted">Lendo o repositório…</p></section>;
  if (!s.isRepository)
    return (
      <section class="panel-body" data-testid="git-panel">
        <h3>Git</h3>
        <p class="muted">A pasta do projeto não está em um repositório Git.</p>
        <button class="button primary" onClick={() => void run(() => api.gitInit(folder))} data-testid="git-init">
          Criar repositório
        </button>
      </section>
    );

  const groups = groupStatus(s);
  const staged = groups.find((g) => g.id === "staged");
  const rows: ListRow[] = groups.flatMap((g) => [{ kind: "group", key: `g:${g.id}`, group: g } as ListRow, ...g.rows.map((r) => ({ kind: "file", key: r.key, row: r }) as ListRow)]);
  const discard = async (paths: string[]) => {
    const what = paths.length === 1 ? `As alterações de ${paths[0]} serão descartadas` : `As alterações de ${paths.length} arquivos serão descartadas`;
    if (!(await confirmDialog("Descartar alterações", `${what}; arquivos novos serão apagados. Não há como desfazer.`, "Descartar"))) return;
    await run(() => api.gitDiscard(folder, paths));
  };
  const showDiff = async (path: string) => {
    const diff = await attempt(() => diffWorkingFile(s.root!, path));
    if (diff) openDiff.value = diff;
  };
  const commit = async () => {
    const answer = await attempt(() => api.gitCommit(folder, message.value));
    if (answer) {
      message.value = "";
      notify("info", `Commit ${answer.sha.slice(0, 7)} feito.`);
      projectChanged();
    }
  };
  const loadBranches = async () => (branches.value = (await attempt(() => api.gitBranches(folder))) ?? null);
  const switchTo = async (branch: string, create: boolean) => {
    if (await run(() => api.gitSwitch(folder, branch, create))) await loadBranches();
  };

  const renderRow = (item: ListRow) => {
    if (item.kind === "group") {
      const g = item.group;
      const paths = groupPaths(g);
      return (
        <div class="git-group" data-testid={`git-group-${g.id}`}>
          <strong class="grow">
            {g.title} ({g.rows.length})
          </strong>
          {g.id === "staged" ? (
            <button class="icon-button" title="Tirar tudo da preparação" onClick={() => void run(() => api.gitUnstage(folder, paths))} data-testid="git-unstage-all">
              −
            </button>
          ) : (
            <>
              <button class="icon-button" title="Descartar tudo" onClick={() => void discard(paths)} data-testid="git-discard-all">
                ↺
              </button>
              <button class="icon-button" title="Preparar tudo" onClick={() => void run(() => api.gitStage(folder, paths))} data-testid="git-stage-all">
                +
              </button>
            </>
          )}
        </div>
      );
    }
    const r = item.row;
    return (
      <div class="git-file" data-testid="git-file" data-path={r.path} data-group={r.group}>
        <span class={`git-letter ${r.reading}`} title={READING_TEXT[r.reading]}>
          {READING_LETTER[r.reading]}
        </span>
        <button class="link grow path" onClick={() => void showDiff(r.path)} title={r.from ? `${r.from} → ${r.path}` : r.path}>
          {r.path}
        </button>
        {r.group === "staged" ? (
          <button class="icon-button" title="Tirar da preparação" onClick={() => void run(() => api.gitUnstage(folder, [r.path]))} data-testid="git-unstage">
            −
          </button>
        ) : (
          <>
            {r.group !== "conflicts" && (
              <button class="icon-button" title="Descartar" onClick={() => void discard([r.path])} data-testid="git-discard">
                ↺
              </button>
            )}
            <button class="icon-button" title="Preparar" onClick={() => void run(() => api.gitStage(folder, [r.path]))} data-testid="git-stage">
              +
            </button>
          </>
        )}
      </div>
    );
  };

  return (
    <section class="panel-body panel-fill" data-testid="git-panel">
      <div class="row">
        <h3 class="grow" title={s.root ?? ""}>
          Git <span class="muted small" data-testid="git-branch">{branchLine(s)}</span>
        </h3>
        <button class="button" onClick={() => void load()} data-testid="git-refresh">
          Atualizar
        </button>
      </div>
      <div class="row">
        <select
          class="field grow"
          aria-label="Branch"
          value={branches.value?.current ?? s.branch ?? ""}
          onFocus={() => branches.value ?? void loadBranches()}
          onChange={(e) => void switchTo(e.currentTarget.value, false)}
          data-testid="git-branches"
        >
          {(branches.value?.branches ?? (s.branch ? [s.branch] : [])).map((b) => (
            <option key={b} value={b}>
              {b}
            </option>
          ))}
        </select>
        <button
          class="button"
          onClick={async () => {
            const name = await promptDialog("Novo branch (criado a partir do atual)", "", "Criar e trocar");
            if (name) await switchTo(name, true);
          }}
        >
          Novo branch
        </button>
      </div>
      <nav class="tabs">
        <button class={view.value === "changes" ? "tab active" : "tab"} onClick={() => (view.value = "changes")} data-testid="git-tab-changes">
          Alterações ({s.files.length})
        </button>
        <button
          class={view.value === "log" ? "tab active" : "tab"}
          onClick={() => {
            view.value = "log";
            void loadLog();
          }}
          data-testid="git-tab-log"
        >
          Histórico
        </button>
      </nav>
      {view.value === "changes" ? (
        <>
          {rows.length === 0 ? <p class="muted">Nada a fazer: a cópia de trabalho está limpa.</p> : <FixedList class="git-list" testId="git-status" items={rows} rowHeight={26} keyOf={(r) => r.key} render={renderRow} />}
          <div class="commit-box">
            <textarea
              class="field"
              placeholder="Mensagem do commit (Ctrl+Enter faz o commit)"
              value={message.value}
              onInput={(e) => (message.value = e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
                  e.preventDefault();
                  void commit();
                }
              }}
              data-testid="git-message"
            />
            <button class="button primary" disabled={busy.value || !staged} onClick={() => void commit()} data-testid="git-commit">
              Commit ({staged?.rows.length ?? 0})
            </button>
          </div>
        </>
      ) : (
        <GitLog folder={folder} root={s.root!} log={log.value} more={log.value !== null && log.value.length >= logLimit.value && logLimit.value < 200} onMore={() => {
          logLimit.value = Math.min(200, logLimit.value + LOG_PAGE);
          void loadLog();
        }} />
      )}
    </section>
  );
}

function GitLog({ root, log, more, onMore }: { folder: string; root: string; log: GitLogEntry[] | null; more: boolean; onMore: () => void }) {
  const chosen = useSignal<GitLogEntry | null>(null);
  const path = useSignal("");
  if (!log) return <p class="muted">Lendo o histórico…</p>;
  if (log.length === 0) return <p class="muted">Ainda não há commits.</p>;
  const show = async () => {
    const c = chosen.value;
    if (!c?.sha || !path.value.trim()) return;
    const diff = await attempt(() => diffInCommit(root, c.sha!, c.shortSha ?? c.sha!.slice(0, 7), path.value.trim()));
    if (diff) openDiff.value = diff;
  };
  return (
    <div class="git-log" data-testid="git-log">
      <ul class="commits">
        {log.map((c) => (
          <li key={c.sha} class={chosen.value?.sha === c.sha ? "active" : ""}>
            <button class="checkpoint" onClick={() => (chosen.value = chosen.value?.sha === c.sha ? null : c)} data-testid="git-commit-row">
              <span>
                <code>{c.shortSha}</code> {c.subject}
              </span>
              <span class="muted small">
                {c.author} · {c.date ? new Date(c.date).toLocaleString("pt-BR") : ""}
              </span>
            </button>
            {chosen.value?.sha === c.sha && (
              <div class="row commit-show">
                <input class="field grow" placeholder="arquivo (caminho no repositório)" value={path.value} onInput={(e) => (path.value = e.currentTarget.value)} data-testid="git-show-path" />
                <button class="button" onClick={() => void show()} data-testid="git-show">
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
