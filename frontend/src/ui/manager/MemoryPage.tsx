// The agent's memory, read-only: status and its reason; projects with search
// and paging; a project's memory files by category with preview; the
// timeline with keyset paging and the full record on demand.
import { useEffect, useState } from "preact/hooks";
import type {
  MemoryExplorerStatus,
  MemoryFileContent,
  MemoryFilePage,
  MemoryProjectPage,
  MemoryProjectSummary,
  MemoryTimelineDetail,
  MemoryTimelineRecord,
} from "../../client/memory_types";
import {
  closeFile,
  goFiles,
  goProjects,
  loadMemory,
  moreTimeline,
  newMemoryFiles,
  newMemoryStore,
  newMemoryTimeline,
  openFile,
  openRecord,
  restartTimeline,
  search,
  type MemoryFiles,
  type MemoryStore,
  type MemoryTimeline,
} from "../../manager/memory_store";
import { agentTime, byCategory, CATEGORY_TEXT, emptyTimeline, fileSize, nextOffset, pageLabel, previousOffset } from "../../manager/paging";
import { VirtualList } from "../../widgets/VirtualList";
import { countText } from "../../text/format";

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

function FileGroups({ files, projectId, page }: { files: MemoryFiles; projectId: string; page: MemoryFilePage }) {
  return (
    <>
      {byCategory(page.files).map(([category, list]) => (
        <div key={category}>
          <h5>{CATEGORY_TEXT[category] ?? category}</h5>
          <ul class="plain">
            {list.map((f) => (
              <li key={f.relativePath}>
                <button
                  class="link"
                  disabled={!f.readable}
                  title={f.readable ? "" : "Maior que o limite de leitura de 2 MiB"}
                  onClick={() => void openFile(files, projectId, f.relativePath)}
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
      <Pager page={page} shown={page.files.length} onGo={(o) => void goFiles(files, projectId, o)} testId="memory-files-pager" />
    </>
  );
}

function FileContent({ file, onClose }: { file: MemoryFileContent; onClose: () => void }) {
  return (
    <div class="memory-preview" data-testid="memory-file-preview">
      <div class="row small">
        <code class="grow">{file.relativePath}</code>
        <span class="muted">{fileSize(file.sizeBytes)}</span>
        <button class="icon-button" aria-label="Fechar" onClick={onClose}>
          ×
        </button>
      </div>
      <pre>{file.content}</pre>
    </div>
  );
}

function Files({ project }: { project: MemoryProjectSummary }) {
  const [files] = useState(newMemoryFiles);
  useEffect(() => {
    closeFile(files);
    void goFiles(files, project.projectId, 0);
  }, [project.projectId]);
  const page = files.page.value;
  return (
    <div class="memory-files" data-testid="memory-files">
      {files.error.value && <p class="error-text">{files.error.value}</p>}
      {page && <FileGroups files={files} projectId={project.projectId} page={page} />}
      {files.open.value && <FileContent file={files.open.value} onClose={() => closeFile(files)} />}
    </div>
  );
}

function TimelineRecord({ t, record: r }: { t: MemoryTimeline; record: MemoryTimelineRecord }) {
  return (
    <button class="timeline-record" onClick={() => void openRecord(t, r)} data-testid="timeline-record">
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
  );
}

function RecordDetail({ record, onClose }: { record: MemoryTimelineDetail; onClose: () => void }) {
  return (
    <div class="memory-preview" data-testid="timeline-detail">
      <div class="row small">
        <code class="grow">{record.threadId}</code>
        <span class="muted">
          gerado {agentTime(record.generatedAt)} · {record.sourceKind}
        </span>
        <button class="icon-button" aria-label="Fechar" onClick={onClose}>
          ×
        </button>
      </div>
      {record.truncated && <p class="warn small">Registro cortado no limite de leitura.</p>}
      {record.rolloutSummary && (
        <>
          <h5>Resumo</h5>
          <pre data-testid="timeline-summary">{record.rolloutSummary}</pre>
        </>
      )}
      <h5>Memória</h5>
      <pre data-testid="timeline-raw">{record.rawMemory}</pre>
    </div>
  );
}

function TimelineView({ projectId }: { projectId: string | null }) {
  const [t] = useState(newMemoryTimeline);
  useEffect(() => restartTimeline(t, projectId), [projectId]);
  // Until the effect above has run, the list held is the previous choice's.
  const current = t.shownFor.value === projectId;
  const timeline = current ? t.timeline.value : emptyTimeline;
  const loading = t.loading.value || !current;
  const detail = current ? t.detail.value : null;
  return (
    <div class="memory-timeline" data-testid="memory-timeline">
      {t.error.value && <p class="error-text">{t.error.value}</p>}
      {loading && timeline.records.length === 0 && (
        <p class="muted loading" role="status" data-testid="timeline-loading">
          Lendo a linha do tempo…
        </p>
      )}
      {!loading && timeline.records.length === 0 && !t.error.value && <p class="muted">Nenhum registro de memória.</p>}
      <VirtualList
        class="scroll-list timeline-list"
        testId="timeline-records"
        items={timeline.records}
        keyOf={(r) => `${r.projectId}/${r.threadId}`}
        onReachEnd={() => timeline.hasMore && void moreTimeline(t, projectId)}
        render={(r) => <TimelineRecord t={t} record={r} />}
      />
      {timeline.hasMore && (
        <button class="button" disabled={t.loading.value} onClick={() => void moreTimeline(t, projectId)} data-testid="timeline-more">
          Carregar mais
        </button>
      )}
      {detail && <RecordDetail record={detail.record} onClose={() => (t.detail.value = null)} />}
    </div>
  );
}

function Status({ status: s }: { status: MemoryExplorerStatus }) {
  return (
    <div class={s.databaseAvailable ? "probe ok" : "probe failed"} data-testid="memory-status">
      {s.databaseAvailable ? (
        <p>
          Memória local do Vund: {countText(s.projectCount, "projeto", "projetos")}, {countText(s.recordCount, "registro", "registros")}.
        </p>
      ) : (
        <p data-testid="memory-reason">{s.reason}</p>
      )}
      {s.backend && <p class="small muted">Backend: {s.backend}</p>}
    </div>
  );
}

function Projects({ store }: { store: MemoryStore }) {
  const page = store.page.value;
  const chosen = store.chosen.value;
  return (
    <div class="memory-projects">
      <input
        class="field"
        type="search"
        placeholder="Buscar por nome ou pasta"
        value={store.query.value}
        onInput={(e) => search(store, e.currentTarget.value)}
        data-testid="memory-search"
      />
      {store.error.value && <p class="error-text">{store.error.value}</p>}
      <button class={chosen === null ? "memory-project active" : "memory-project"} onClick={() => (store.chosen.value = null)} data-testid="memory-all">
        Todos os projetos
      </button>
      {page?.projects.map((p) => (
        <button key={p.projectId} class={chosen?.projectId === p.projectId ? "memory-project active" : "memory-project"} onClick={() => (store.chosen.value = p)} data-testid="memory-project">
          <strong>{p.name}</strong>
          <span class="small muted">{p.locationLabel}</span>
          <span class="small muted">
            {countText(p.threadCount, "conversa", "conversas")} · {countText(p.memoryRecordCount, "registro", "registros")}
            {p.workspaceName && ` · ${p.workspaceName}`}
            {!p.registered && " · fora do catálogo"}
          </span>
        </button>
      ))}
      {page && <Pager page={page} shown={page.projects.length} onGo={(o) => void goProjects(store, o)} testId="memory-projects-pager" />}
    </div>
  );
}

function ProjectMemory({ store }: { store: MemoryStore }) {
  const view = store.view.value;
  const chosen = store.chosen.value;
  return (
    <div class="memory-body">
      <nav class="tabs">
        <button class={view === "timeline" ? "tab active" : "tab"} onClick={() => (store.view.value = "timeline")} data-testid="memory-tab-timeline">
          Linha do tempo
        </button>
        <button class={view === "files" ? "tab active" : "tab"} disabled={chosen === null || !chosen.memoryRootAvailable} onClick={() => (store.view.value = "files")} data-testid="memory-tab-files">
          Arquivos
        </button>
      </nav>
      {view === "files" && chosen ? <Files project={chosen} /> : <TimelineView projectId={chosen?.projectId ?? null} />}
    </div>
  );
}

export function MemoryPage() {
  const [store] = useState(newMemoryStore);
  useEffect(() => void loadMemory(store), []);
  const s = store.status.value;
  return (
    <section class="manager-page memory" data-testid="page-memory">
      <p class="small muted">Somente leitura: o explorador mostra o que o agente guarda e não altera nada.</p>
      {store.busy.value && (
        <p class="muted loading" role="status" data-testid="memory-loading">
          Consultando a memória do agente…
        </p>
      )}
      {s && <Status status={s} />}
      {s?.databaseAvailable && (
        <div class="memory-columns">
          <Projects store={store} />
          <ProjectMemory store={store} />
        </div>
      )}
    </section>
  );
}
