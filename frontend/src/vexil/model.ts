// The code map's state as the panel shows it, from the native status and
// the generation's progress events. Pure: the store feeds it, the view
// reads it.
import type { DiagramStatus, VexilLanguage, VexilMode, VexilProgress, VexilStatus } from "../client/codemap_types";
import { type ErrorCode, hasErrorCode } from "../client/error_codes";

export interface MapSummary {
  // One sentence on where the map stands.
  headline: string;
  // What keeps the map from being drawn here, when something does.
  blocker: string | null;
  canOpen: boolean;
  // The mode the generate button starts, and its text.
  mode: VexilMode;
  generateLabel: string;
  notes: string[];
}

// What the two names mean, said once where each first appears.
export const ORVIX_ABOUT = "O Orvix é o mapa do código do projeto: uma página local com as partes do sistema e como elas se ligam, desenhada pelo agente.";
export const ARCHIFY_ABOUT = "O archify é a ferramenta de diagramas de arquitetura que o agente usa: ele a roda e grava cada diagrama como uma página HTML no projeto.";

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function formatTime(ms: number | null): string {
  if (ms === null) return "";
  return new Date(ms).toLocaleString("pt-BR", { dateStyle: "short", timeStyle: "short" });
}

export function summarize(status: VexilStatus): MapSummary {
  const notes: string[] = [];
  let blocker: string | null = null;
  if (!status.nodeAvailable) blocker = `O Orvix usa o Node.js ${status.nodeMinMajor} ou mais recente. Instale o Node.js e tente de novo.`;
  else if (status.engineError) blocker = status.engineError;
  else if (!status.available) blocker = "Esta cópia do Tarvo não tem o motor do Orvix completo.";
  else if (status.folderConflict) blocker = `A pasta ${status.outputDir} já existe e não é um Orvix. Mova-a ou renomeie-a para gerar o mapa.`;

  if (status.stale && (status.stale.changedFiles > 0 || status.stale.commits > 0)) {
    notes.push(
      `Desatualizado: ${plural(status.stale.changedFiles, "arquivo mudou", "arquivos mudaram")} em ${plural(status.stale.commits, "commit", "commits")} desde o mapa.`,
    );
  }
  if (status.health) {
    const h = status.health;
    notes.push(`Saúde: ${plural(h.important, "ponto importante", "pontos importantes")}, ${h.worth} a considerar, ${plural(h.minor, "menor", "menores")}.`);
  }
  if (!status.mapReady && status.codeFiles > 0) {
    notes.push(`${plural(status.codeFiles, "arquivo de código", "arquivos de código")}; cerca de ${plural(status.estimateMinutes, "minuto", "minutos")} para gerar.`);
  }
  if (status.generation?.running) notes.push(`Uma geração está em andamento${status.generation.phase ? ` (fase ${status.generation.phase})` : ""}.`);

  const headline = status.mapReady
    ? `${status.blueprint ? "Planta pronta" : "Mapa pronto"}, atualizado em ${formatTime(status.mapUpdatedAt)}.`
    : "Este projeto ainda não tem um Orvix.";
  const mode: VexilMode = status.mapReady && !status.blueprint ? "update" : "map";
  return {
    headline,
    blocker,
    canOpen: status.mapReady && status.nodeAvailable,
    mode,
    generateLabel: mode === "update" ? "Atualizar o mapa" : "Gerar o mapa",
    notes,
  };
}

// The request the agent gets, in the map's language.
export function generationPrompt(mode: VexilMode, language: VexilLanguage): string {
  if (language === "en") {
    return mode === "update"
      ? "Update this project's Orvix code map with what changed since it was last drawn, following the Orvix skill."
      : "Draw this project's Orvix code map, following the Orvix skill.";
  }
  return mode === "update"
    ? "Atualize o mapa Orvix deste projeto com o que mudou desde a última vez, seguindo a skill do Orvix."
    : "Desenhe o mapa Orvix deste projeto, seguindo a skill do Orvix.";
}

export interface GenerationView {
  requestId: string;
  mode: VexilMode;
  phase: string | null;
  label: string | null;
  percent: number;
  log: string[];
  cancelling: boolean;
  done: GenerationEnd | null;
}

// What the generation's last event reported.
export interface GenerationEnd {
  ok: boolean;
  cancelled: boolean;
  error: string | null;
  summary: string | null;
  // Whether a map stands in the folder after the run (null: not said).
  mapReady: boolean | null;
}

export const LOG_LINES = 40;

export function startedGeneration(requestId: string, mode: VexilMode): GenerationView {
  return { requestId, mode, phase: null, label: null, percent: 0, log: [], cancelling: false, done: null };
}

const text = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v : null);

// One progress event applied to the generation it belongs to; events of
// another generation, and any after its "done", change nothing.
export function reduceGeneration(view: GenerationView | null, event: VexilProgress): GenerationView | null {
  if (!view || event.requestId !== view.requestId || view.done) return view;
  switch (event.type) {
    case "progress": {
      const percent = typeof event.percent === "number" && Number.isFinite(event.percent) ? Math.min(100, Math.max(view.percent, event.percent)) : view.percent;
      return { ...view, phase: text(event.phase) ?? view.phase, label: text(event.label) ?? view.label, percent };
    }
    case "log": {
      const line = text(event.text);
      return line ? { ...view, log: [...view.log, line].slice(-LOG_LINES) } : view;
    }
    case "done": {
      const ok = event.ok === true;
      return {
        ...view,
        percent: ok ? 100 : view.percent,
        cancelling: false,
        done: {
          ok,
          cancelled: event.cancelled === true,
          error: text(event.error),
          summary: text(event.summary),
          mapReady: typeof event.mapReady === "boolean" ? event.mapReady : null,
        },
      };
    }
    default:
      return view;
  }
}

export interface GenerationOutcome {
  tone: "ok" | "failed" | "cancelled";
  // The panel's own sentence on how the run ended.
  lead: string;
  // The engine's words, as it reported them (null: none).
  reported: string | null;
  // The agent's last answer, when the run ended without a map.
  summary: string | null;
}

// The engine's texts whose cause the panel can say plainly.
const KNOWN_CAUSES: [ErrorCode, string][] = [
  ["vexil_agent_stopped", "O agente encerrou sem dar uma resposta final"],
  ["vexil_map_not_built", "O agente terminou sem montar o mapa"],
  ["vexil_vund_not_found", "O gerador não encontrou o agente Vund"],
];

// How an ended run is told: a sentence of the panel's own about what came
// out (a map or none), then what the engine reported, as it reported it.
export function generationOutcome(done: GenerationEnd, log: readonly string[] = []): GenerationOutcome {
  if (done.ok) return { tone: "ok", lead: done.summary ?? "Mapa gerado.", reported: null, summary: null };
  if (done.cancelled) return { tone: "cancelled", lead: "A geração foi cancelada.", reported: done.error, summary: null };
  const cause = KNOWN_CAUSES.find(([code]) => hasErrorCode(done.error, code))?.[1] ?? "A geração terminou com erro";
  const lead = done.mapReady ? `${cause}; o mapa anterior continua como estava.` : `${cause}, e nenhum mapa novo foi gerado.`;
  return { tone: "failed", lead, reported: saidWhy(done.error, log) ?? done.error, summary: done.summary };
}

// The engine guesses a time limit when the agent gave no final answer; when
// its log's last line is a failure, that line says why, and the guess is
// not repeated.
const FAILURE_LINE = /\b(erro|error|falh\w*|fail\w*|negad\w*|denied|excedid\w*|exceeded|não encontrad\w*|not found)\b/i;

function saidWhy(error: string | null, log: readonly string[]): string | null {
  const last = log.at(-1);
  return hasErrorCode(error, "vexil_agent_stopped") && last !== undefined && FAILURE_LINE.test(last) ? last : null;
}

export function diagramLine(status: DiagramStatus): string {
  if (!status.latestDiagram) return "Nenhum diagrama neste projeto ainda. Peça um ao agente (skill archify).";
  const when = formatTime(status.latestDiagramUpdatedAt);
  return when ? `${status.latestDiagram} (${when})` : status.latestDiagram;
}
