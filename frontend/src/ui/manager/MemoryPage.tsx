// The agent's memory, read-only: status and its reason; projects with search
// and paging; a project's memory files by category with preview; the
// timeline with keyset paging and the full record on demand.
import { useSignal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { errorText } from "../../client/api";
import { memoryApi } from "../../client/memory";
import type {
  MemoryExplorerStatus,
  MemoryFileContent,
  MemoryFilePage,
  MemoryProjectPage,
  MemoryProjectSummary,
  MemoryTimelineDetail,
} from "../../client/types";
import { agentTime, appendTimeline, byCategory, CATEGORY_TEXT, emptyTimeline, fileSize, nextOffset, pageLabel, previousOffset, type Timeline } from "../../manager/paging";
import { attempt } from "../../state/app";
import { agentBinary } from "../../state/layout";
import { ScrollList } from "./ScrollList";

const PAGE = 50;
let typing: ReturnType<typeof setTimeout> | undefined;

function Pager({ page, shown, onGo, testId }: { page: MemoryProjectPage | MemoryFilePage; shown: number; onGo: (offset: number) => void; testId: string }) {
  const prev = previousOffset(page);
  const next = nextOffset(page);
  return (
    <div class="row small" data-testid={testId}>
      <button class="button" disabled={prev === null} onClick={() => prev !== null && onGo(prev)}>
        Anterior
      </button>
      <span class="grow">{pageLabel(page, shown)}</span>
      {page.truncated && <span class="warn">lista cortada no limite de navegação</span>}
      <button class="button" disabled={next === null} onClick={() => next !== null && onGo(next)}>
        Próxima
      </button>
    </div>
  );
}

function Files({ project }: { project: MemoryProjectSummary }) {
  const page = useSignal<MemoryFilePage | null>(null);
  const open = useSignal<MemoryFileContent | null>(null);
  const error = useSignal<string | null>(null);
  const go = async (offset: number) => {
    try {
      page.value = await memoryApi.files(agentBinary.value, project.projectId, offset, PAGE);
      error.value = null;
    } catch (e) {
      error.value = errorText(e);
    }
  };
  useEffect(() => {
    open.value = null;
    void go(0);
  }, [project.projectId]);
  const p = page.value;
  return (
    <div class="memory-files" data-testid="memory-files">
      {error.value && <p class="error-text">{error.value}</p>}
      {p && (
        <>
          {byCategory(p.files).map(([category, files]) => (
            <div key={category}>
              <h5>{CATEGORY_TEXT[category] ?? category}</h5>
              <ul class="plain">
                {files.map((f) => (
                  <li key={f.relativePath}>
                    <button
                      class="link"
                      disabled={!f.readable}
                      title={f.readable ? "" : "Maior que o limite de leitura de 2 MiB"}
                      onClick={async () => (open.value = (await attempt(() => memoryApi.readFile(agentBinary.value, project.projectId, f.relativePath))) ?? null)}
                      data-testid="memory-file"
                    >
                      {f.relativePath}
                    </button>{" "}
                    <span class="muted small">
                      {fileSize(f.sizeBytes)}
                      {f.modifiedAt !== null && ` · ${new Date(f.modifiedAt * 1000).toLocaleString("pt-BR")}`}
                    </span>
                  </li>
                ))}
              </ul>
            </div>
          ))}
          <Pager page={p} shown={p.files.length} onGo={(o) => void go(o)} testId="memory-files-pager" />
        </>
      )}
      {open.value && (
        <div class="memory-preview" data-testid="memory-file-preview">
          <div class="row small">
            <code class="grow">{open.value.relativePath}</code>
            <span class="muted">{fileSize(open.value.sizeBytes)}</span>
            <button class="icon-button" aria-label="Fechar" onClick={() => (open.value = null)}>
              ×
            </button>
          </div>
          <pre>{open.value.content}</pre>
        </div>
      )}
    </div>
  );
}

function TimelineView({ projectId }: { projectId: string | null }) {
  const timeline = useSignal<Timeline>(emptyTimeline);
  const loading = useSignal(false);
  const error = useSignal<string | null>(null);
  const detail = useSignal<{ projectId: string; record: MemoryTimelineDetail } | null>(null);
  const more = async (reset = false) => {
    if (loading.value) return;
    loading.value = true;
    const base = reset ? emptyTimeline : timeline.value;
    try {
      const page = await memoryApi.timeline(agentBinary.value, projectId, base.cursor, PAGE);
      timeline.value = appendTimeline(base, page);
      error.value = null;
    } catch (e) {
      error.value = errorText(e);
    } finally {
      loading.value = false;
    }
  };
  useEffect(() => {
    detail.value = null;
    timeline.value = emptyTimeline;
    void more(true);
  }, [projectId]);
  const t = timeline.value;
  return (
    <div class="memory-timeline" data-testid="memory-timeline">
      {error.value && <p class="error-text">{error.value}</p>}
      {!loading.value && t.records.length === 0 && !error.value && <p class="muted">Nenhum registro de memória.</p>}
      <ScrollList
        class="timeline-list"
        testId="timeline-records"
        items={t.records}
        keyOf={(r) => `${r.projectId}/${r.threadId}`}
        onEnd={() => t.hasMore && void more()}
        render={(r) => (
          <button
            class="timeline-record"
            onClick={async () => {
              const record = await attempt(() => memoryApi.readRecord(agentBinary.value, r.projectId, r.threadId));
              if (record) detail.value = { projectId: r.projectId, record };
            }}
            data-testid="timeline-record"
          >
            <span class="row small muted">
              <span class="grow">{agentTime(r.sourceUpdatedAt)}</span>
              <span>{r.sourceKind}</span>
              {r.rolloutSlug && <code>{r.rolloutSlug}</code>}
            </span>
            <span class="preview">
              {r.preview}
              {r.hasMoreContent && <span class="muted"> (continua)</span>}
            </span>
          </button>
        )}
      />
      {t.hasMore && (
        <button class="button" disabled={loading.value} onClick={() => void more()} data-testid="timeline-more">
          Carregar mais
        </button>
      )}
      {detail.value && (
        <div class="memory-preview" data-testid="timeline-detail">
          <div class="row small">
            <code class="grow">{detail.value.record.threadId}</code>
            <span class="muted">
              gerado {agentTime(detail.value.record.generatedAt)} · {detail.value.record.sourceKind}
            </span>
            <button class="icon-button" aria-label="Fechar" onClick={() => (detail.value = null)}>
              ×
            </button>
          </div>
          {detail.value.record.truncated && <p class="warn small">Registro cortado no limite de leitura.</p>}
          {detail.value.record.rolloutSummary && (
            <>
              <h5>Resumo</h5>
              <pre data-testid="timeline-summary">{detail.value.record.rolloutSummary}</pre>
            </>
          )}
          <h5>Memória</h5>
          <pre data-testid="timeline-raw">{detail.value.record.rawMemory}</pre>
        </div>
      )}
    </div>
  );
}

export function MemoryPage() {
  const status = useSignal<MemoryExplorerStatus | null>(null);
  const query = useSignal("");
  const page = useSignal<MemoryProjectPage | null>(null);
  const error = useSignal<string | null>(null);
  const chosen = useSignal<MemoryProjectSummary | null>(null);
  const view = useSignal<"files" | "timeline">("timeline");
  const go = async (offset: number) => {
    try {
      page.value = await memoryApi.projects(agentBinary.value, query.value, offset, PAGE);
      error.value = null;
    } catch (e) {
      error.value = errorText(e);
    }
  };
  useEffect(() => {
    void (async () => {
      status.value = (await attempt(() => memoryApi.status(agentBinary.value))) ?? null;
      if (status.value?.databaseAvailable) await go(0);
    })();
  }, []);
  const s = status.value;
  return (
    <section class="manager-page memory" data-testid="page-memory">
      <p class="small muted">Somente leitura: o explorador mostra o que o agente guarda e não altera nada.</p>
      {s && (
        <div class={s.databaseAvailable ? "probe ok" : "probe failed"} data-testid="memory-status">
          {s.databaseAvailable ? (
            <p>
              Memória local do Vund: {s.projectCount} projeto(s), {s.recordCount} registro(s).
            </p>
          ) : (
            <p data-testid="memory-reason">{s.reason}</p>
          )}
          {s.backend && <p class="small muted">Backend: {s.backend}</p>}
        </div>
      )}
      {s?.databaseAvailable && (
        <div class="memory-columns">
          <div class="memory-projects">
            <input
              class="field"
              type="search"
              placeholder="Buscar por nome ou pasta"
              value={query.value}
              onInput={(e) => {
                query.value = e.currentTarget.value;
                // Every listing asks the agent for its configuration: wait
                // for a pause in the typing.
                clearTimeout(typing);
                typing = setTimeout(() => void go(0), 300);
              }}
              data-testid="memory-search"
            />
            {error.value && <p class="error-text">{error.value}</p>}
            <button class={chosen.value === null ? "memory-project active" : "memory-project"} onClick={() => (chosen.value = null)} data-testid="memory-all">
              Todos os projetos
            </button>
            {page.value?.projects.map((p) => (
              <button
                key={p.projectId}
                class={chosen.value?.projectId === p.projectId ? "memory-project active" : "memory-project"}
                onClick={() => (chosen.value = p)}
                data-testid="memory-project"
              >
                <strong>{p.name}</strong>
                <span class="small muted">{p.locationLabel}</span>
                <span class="small muted">
                  {p.threadCount} conversa(s) · {p.memoryRecordCount} registro(s)
                  {p.workspaceName && ` · ${p.workspaceName}`}
                  {!p.registered && " · fora do catálogo"}
                </span>
              </button>
            ))}
            {page.value && <Pager page={page.value} shown={page.value.projects.length} onGo={(o) => void go(o)} testId="memory-projects-pager" />}
          </div>
          <div class="memory-body">
            <nav class="tabs">
              <button class={view.value === "timeline" ? "tab active" : "tab"} onClick={() => (view.value = "timeline")} data-testid="memory-tab-timeline">
                Linha do tempo
              </button>
              <button
                class={view.value === "files" ? "tab active" : "tab"}
                disabled={chosen.value === null || !chosen.value.memoryRootAvailable}
                onClick={() => (view.value = "files")}
                data-testid="memory-tab-files"
              >
                Arquivos
              </button>
            </nav>
            {view.value === "files" && chosen.value ? <Files project={chosen.value} /> : <TimelineView projectId={chosen.value?.projectId ?? null} />}
          </div>
        </div>
      )}
    </section>
  );
}
