// What the routing page shows, worked out from the native answers: the
// local classifier's state, a progress line, a decision in one line and the
// age of the rankings, and whether the key can be saved here.
import type { BenchmarkCatalog, BenchmarkEntry, RouterDecision, RouterStatus, VovoProgress, VovoStatus } from "../client/routing_types";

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

export const READY_LINE = "Vovo pronto para classificar localmente.";

export interface VovoSetup {
  // The set-up's newest line; null before any.
  line: string | null;
  // The bar's share while a set-up runs (null: no bar).
  percent: number | null;
  // The classifier is ready: the set-up's line says it is done.
  done: boolean;
  failed: boolean;
  // Whether installing is the page's main action (not once it is ready).
  primary: boolean;
}

// What the set-up part of the page shows: the bar only while something
// runs, a done line once the state reads ready.
export function vovoSetup(status: VovoStatus | null, progress: VovoProgress[], installing: boolean): VovoSetup {
  const last = progress.at(-1) ?? null;
  const ready = !installing && status?.modelReady === true;
  const failed = !installing && last?.status === "failed";
  const running = installing || (!ready && !failed && last?.status === "running");
  // Ready, the line says so; a step's own words ("Baixando model.onnx") are
  // kept only while they are news, or when the set-up's last step said it.
  const line = !last ? null : ready && last.status === "completed" ? last.message : ready && last.status !== "failed" ? READY_LINE : progressText(last);
  return {
    line,
    percent: running && last?.percent !== undefined ? Math.min(100, Math.max(0, last.percent)) : null,
    done: ready && line !== null,
    failed,
    primary: status?.modelReady !== true,
  };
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

// Whether the key can be saved here: only where the status says the
// protected store exists (on Linux it never does); otherwise the reason.
export function keySaving(status: RouterStatus | null): { enabled: boolean; reason: string | null } {
  if (!status || status.storageAvailable) return { enabled: true, reason: null };
  return {
    enabled: false,
    reason: "O armazenamento protegido da chave existe só no Windows; aqui o Vovo local classifica os pedidos.",
  };
}

// Why what reaches OpenRouter (the Jev decider, its connection test, the
// rankings' download) cannot work here, or null when it can: without a
// key, and with no place to keep one, it never will.
export function needsKey(status: RouterStatus | null): string | null {
  if (!status || status.configured || status.storageAvailable) return null;
  return "Precisa da chave OpenRouter, que só pode ser guardada no Windows; aqui o Vovo local classifica os pedidos.";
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
