// The project's code map (Orvix): where the map stands, drawing or updating
// it in the background with live progress and a cancel, opening and
// stopping its local server, and the project's newest diagram.
import { useEffect, useRef } from "preact/hooks";
import { actionFor, embeddedUrl, readMapMessage, staleMessage, type MapAction, type MapRequest } from "../vexil/bridge";
import { ARCHIFY_ABOUT, diagramLine, generationOutcome, ORVIX_ABOUT, summarize, type GenerationView } from "../vexil/model";
import { busy, cancel, diagramStatus, generate, generation, mapStatus, openDiagram, opened, openMap, openMapInBrowser, refresh, stopMap } from "../vexil/store";
import { centerTab, currentProject, openInEditor } from "../state/workspace";
import { confirmDialog } from "../widgets/dialogs";
import { insertIntoPrompt } from "./Templates";

// What the map asked for, once the user said yes.
function carryOut(root: string, action: MapAction): void {
  switch (action.kind) {
    case "open-editor":
      openInEditor(root, action.path, { line: action.line, column: 1 });
      return;
    case "fill-prompt":
      centerTab.value = "chat";
      insertIntoPrompt(action.text);
      return;
    case "offer-generation":
      void generate(root);
      return;
  }
}

// The page comes from the project's folder, so what it asks for is done
// only once the user says yes. One question at a time: while one is open,
// only the newest request that came meanwhile waits, so that a page asking
// again and again does not queue a question for each, every one to be
// answered before the window is the user's again.
function mapQuestions(root: string): (request: MapRequest) => void {
  let open = false;
  let waiting: MapRequest | null = null;
  const ask = async (request: MapRequest): Promise<void> => {
    open = true;
    const action = actionFor(request);
    const yes = await confirmDialog("Pedido do mapa", action.question, "Sim", false);
    open = false;
    if (yes) carryOut(root, action);
    const next = waiting;
    waiting = null;
    if (next) void ask(next);
  };
  return (request) => {
    if (open) waiting = request;
    else void ask(request);
  };
}

// The map's own page, served by its local server, inside the panel: it
// hears how out of date the map is and its requests go through the bridge.
export function EmbeddedMap({ root, url }: { root: string; url: string }) {
  const frame = useRef<HTMLIFrameElement>(null);
  const origin = new URL(url).origin;
  const stale = mapStatus.value?.stale ?? null;
  useEffect(() => {
    const ask = mapQuestions(root);
    const onMessage = (e: MessageEvent) => {
      if (!frame.current || e.source !== frame.current.contentWindow || e.origin !== origin) return;
      const request = readMapMessage(e.data);
      if (request) ask(request);
    };
    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, [root, origin]);
  const sendStale = () => frame.current?.contentWindow?.postMessage(staleMessage(stale), origin);
  useEffect(sendStale, [stale?.changedFiles, stale?.commits]);
  return (
    <iframe
      ref={frame}
      src={embeddedUrl(url)}
      onLoad={sendStale}
      class="codemap-frame"
      title="Mapa do projeto"
      // Its own origin (the server's address), never ours; no downloads:
      // the web view would save them, unasked, into the user's folders.
      sandbox="allow-scripts allow-same-origin"
      data-testid="codemap-frame"
    />
  );
}

export function CodeMapPanel() {
  const project = currentProject.value;
  const root = project?.folderPath ?? null;
  useEffect(() => {
    if (root) void refresh(root);
  }, [root]);
  if (!root) return <section class="panel-body"><p class="muted">Abra uma sessão.</p></section>;
  const status = mapStatus.value;
  const summary = status ? summarize(status) : null;
  const run = generation.value;
  const running = !!run && !run.done;
  return (
    <section class="panel-body codemap" data-testid="codemap-panel">
      <div class="row">
        <h3 class="grow">Orvix</h3>
        <button class="button" disabled={busy.value !== null} onClick={() => void refresh(root)} data-testid="codemap-refresh">
          {busy.value === "status" ? "Lendo…" : "Atualizar estado"}
        </button>
      </div>
      <p class="muted small" data-testid="codemap-about">
        {ORVIX_ABOUT}
      </p>
      {!summary && <p class="muted">Lendo o estado do mapa…</p>}
      {summary && (
        <>
          <p data-testid="codemap-headline">{summary.headline}</p>
          {summary.blocker && <p class="error-text" data-testid="codemap-blocker">{summary.blocker}</p>}
          {summary.notes.map((n) => (
            <p key={n} class="muted small" data-testid="codemap-note">{n}</p>
          ))}
          <div class="row">
            <button
              class="button primary"
              disabled={!!summary.blocker || running || busy.value !== null || !!status?.generation?.running}
              onClick={() => void generate(root)}
              data-testid="codemap-generate"
            >
              {summary.generateLabel}
            </button>
            {summary.canOpen && (
              <button class="button" disabled={busy.value !== null} onClick={() => void openMap(root, false)} data-testid="codemap-open">
                {busy.value === "open" ? "Abrindo…" : "Abrir o mapa"}
              </button>
            )}
          </div>
        </>
      )}
      {opened.value && (
        <div class="codemap-server" data-testid="codemap-server">
          <p class="small">
            Servidor do mapa em <code>{opened.value.url}</code>
            {opened.value.askAvailable ? "" : " (perguntas indisponíveis)"}
          </p>
          <div class="row">
            <button class="button" onClick={() => void openMapInBrowser()} data-testid="codemap-browser">
              Abrir no navegador
            </button>
            <button class="button" disabled={busy.value !== null} onClick={() => void stopMap(root)} data-testid="codemap-stop">
              {busy.value === "stop" ? "Parando…" : "Parar o servidor"}
            </button>
          </div>
          <EmbeddedMap root={root} url={opened.value.url} />
        </div>
      )}
      {run && <GenerationBox />}
      <Diagrams root={root} />
    </section>
  );
}

// The generation under way or just ended: its step, progress and cancel
// while it runs; how it ended, in the panel's words over the engine's own,
// once it has (the bar gone); and the agent's tool calls it reported, live
// while it runs and folded after.
function GenerationBox() {
  const run = generation.value;
  if (!run) return null;
  const running = !run.done;
  return (
    <div class="codemap-generation" data-testid="codemap-generation" data-done={run.done ? (run.done.ok ? "ok" : "failed") : ""}>
      {running && (
        <>
          <div class="row">
            <span class="grow small">{run.label ?? run.phase ?? (run.mode === "update" ? "Atualizando o mapa…" : "Gerando o mapa…")}</span>
            <button class="button" disabled={run.cancelling} onClick={() => void cancel()} data-testid="codemap-cancel">
              {run.cancelling ? "Cancelando…" : "Cancelar"}
            </button>
          </div>
          <progress max={100} value={run.percent} aria-label="Progresso da geração" />
        </>
      )}
      {run.done && <GenerationEnd run={run} />}
      {run.log.length > 0 &&
        (running ? (
          <pre class="codemap-log small" data-testid="codemap-log">{run.log.join("\n")}</pre>
        ) : (
          <details class="codemap-log-details" data-testid="codemap-log-details">
            <summary class="small">Registro do gerador ({run.log.length} {run.log.length === 1 ? "linha" : "linhas"})</summary>
            <pre class="codemap-log small" data-testid="codemap-log">{run.log.join("\n")}</pre>
          </details>
        ))}
    </div>
  );
}

function GenerationEnd({ run }: { run: GenerationView }) {
  const outcome = generationOutcome(run.done!, run.log);
  return (
    <div class={outcome.tone === "failed" ? "codemap-result failed" : "codemap-result"} role="status" data-testid="codemap-result" data-tone={outcome.tone}>
      <p class={outcome.tone === "failed" ? "error-text small" : "small"}>{outcome.lead}</p>
      {outcome.reported && (
        <p class="small" data-testid="codemap-reported">
          <span class="muted">O gerador informou: </span>
          {outcome.reported}
        </p>
      )}
      {outcome.summary && (
        <p class="small" data-testid="codemap-summary">
          <span class="muted">Última resposta do agente: </span>
          {outcome.summary}
        </p>
      )}
    </div>
  );
}

// The project's newest diagram, which the agent draws with the diagram tool.
function Diagrams({ root }: { root: string }) {
  const diagrams = diagramStatus.value;
  return (
    <>
      <h4>Diagramas</h4>
      <p class="muted small" data-testid="codemap-diagram-about">
        {ARCHIFY_ABOUT}
      </p>
      {diagrams && (
        <div class="row" data-testid="codemap-diagram">
          <span class={diagrams.latestDiagram ? "grow small path" : "grow small"}>{diagramLine(diagrams)}</span>
          {diagrams.latestDiagram && (
            <button class="button" onClick={() => void openDiagram(root, diagrams.latestDiagram!)} data-testid="codemap-diagram-open">
              Abrir
            </button>
          )}
        </div>
      )}
      {diagrams && !diagrams.nodeAvailable && <p class="muted small">O agente precisa do Node.js {diagrams.nodeMinMajor} ou mais recente para desenhar diagramas.</p>}
    </>
  );
}
