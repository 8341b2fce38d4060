// What the routing page shows, worked out from the native answers: the
// local classifier's state, a progress line, a decision in one line and the
// age of the rankings.
import type { BenchmarkCatalog, BenchmarkEntry, RouterDecision, VovoProgress, VovoStatus } from "../client/routing_types";

export type ClassifierMode = "vovo-local" | "jev";

export const RANKINGS: [string, string][] = [
  ["coding", "Código"],
  ["agentic", "Agêntico"],
  ["intelligence", "Inteligência"],
  ["latency", "Latência"],
];

export function vovoStateText(status: VovoStatus | null): string {
  if (!status) return "Consultando…";
  if (status.modelReady) return "Pronto para classificar localmente";
  if (status.packageInstalled) return "Pacote instalado; o modelo ainda não foi baixado";
  return "Não instalado";
}

// "1,7 GB" for the download, "2 GB" for the memory.
export function gigabytes(bytes: number): string {
  const gb = bytes / 1e9;
  return `${(Math.round(gb * 10) / 10).toString().replace(".", ",")} GB`;
}

// One progress event as a line: its message, and its share when known.
export function progressText(event: VovoProgress): string {
  return event.percent !== undefined ? `${event.message} (${event.percent}%)` : event.message;
}

const TIER_TEXT: Record<string, string> = {
  light: "leve",
  standard: "padrão",
  complex: "complexa",
  uncertain: "incerta",
};

// "padrão (confiança 80%), categoria coding, 12 ms, vovo-local".
export function decisionText(d: RouterDecision): string {
  const tier = TIER_TEXT[d.tier] ?? d.tier;
  const proposed = d.tier === d.proposedTier ? "" : ` (proposta: ${TIER_TEXT[d.proposedTier] ?? d.proposedTier})`;
  const confidence = d.confidence === null ? "sem confiança" : `confiança ${Math.round(d.confidence * 100)}%`;
  return `${tier}${proposed}, ${confidence}, categoria ${d.benchmarkCategory}, ${d.durationMs} ms, ${d.source}`;
}

// "atualizados há 3 h", from the cache's time; "ainda não baixados" without one.
export function rankingsAge(catalog: BenchmarkCatalog | null, nowMs: number): string {
  if (!catalog) return "Rankings ainda não baixados";
  const minutes = Math.max(0, Math.floor((nowMs - catalog.updatedAt) / 60000));
  if (minutes < 1) return "Rankings atualizados agora há pouco";
  if (minutes < 60) return `Rankings atualizados há ${minutes} min`;
  const hours = Math.floor(minutes / 60);
  if (hours < 48) return `Rankings atualizados há ${hours} h`;
  return `Rankings atualizados há ${Math.floor(hours / 24)} dias`;
}

// The first `n` entries of a ranking; none when the cache lacks it or holds
// something else under its name (the cache's arrays are served as they are).
export function topEntries(catalog: BenchmarkCatalog | null, name: string, n: number): BenchmarkEntry[] {
  const list = catalog?.benchmarks?.[name];
  return Array.isArray(list) ? list.slice(0, n) : [];
}
