// The agent installation's progress as a bar with stages, and the
// application's update status in words.
import type { InstallProgress, InstallStage, UpdateStatus } from "../client/installer_types";

export const STAGES: [InstallStage, string][] = [
  ["checking", "Consulta"],
  ["downloading", "Download"],
  ["verifying", "Verificação"],
  ["installing", "Instalação"],
  ["done", "Pronto"],
];

export function stageIndex(stage: InstallStage): number {
  return STAGES.findIndex(([s]) => s === stage);
}

// 0..1: the download fills the bar between its first and last stages; with
// no announced size the bar moves by stage only.
export function installFraction(progress: InstallProgress | null): number {
  if (!progress) return 0;
  if (progress.stage === "done") return 1;
  const step = 1 / (STAGES.length - 1);
  const base = stageIndex(progress.stage) * step;
  if (progress.stage === "downloading" && progress.totalBytes && progress.downloadedBytes !== null) {
    return base + step * Math.min(1, progress.downloadedBytes / progress.totalBytes);
  }
  return base;
}

export function bytesText(progress: InstallProgress): string | null {
  if (progress.downloadedBytes === null) return null;
  const mib = (n: number) => (n / 1024 / 1024).toFixed(1);
  return progress.totalBytes ? `${mib(progress.downloadedBytes)} de ${mib(progress.totalBytes)} MiB` : `${mib(progress.downloadedBytes)} MiB`;
}

const PHASE_TEXT: Record<string, string> = {
  "": "Nenhuma verificação de atualização feita nesta execução.",
  idle: "Nenhuma atualização pendente.",
  downloading: "Baixando a atualização…",
  verifying: "Verificando o instalador baixado…",
  ready: "Atualização pronta para instalar.",
  scheduled: "Atualização agendada para o próximo início.",
  launched: "Instalador aberto.",
  cancelled: "Download cancelado.",
  error: "A última operação de atualização falhou.",
};

export function phaseText(status: UpdateStatus): string {
  return PHASE_TEXT[status.phase] ?? status.phase;
}

// The network's own words that an installation's failure may end with
// (after the installer's Portuguese sentence), said in Portuguese.
const NETWORK_CAUSES: [RegExp, (m: RegExpMatchArray) => string][] = [
  [/Could not resolve (?:host|hostname)(?::\s*([^\s)]+))?/i, (m) => `o endereço ${m[1] ? `${m[1]} ` : ""}não foi encontrado; o computador parece estar sem internet`],
  [/(?:Couldn't|Could not|Failed to) connect|Connection refused/i, () => "o servidor recusou a conexão ou está fora do ar"],
  [/timed out|Timeout was reached/i, () => "o servidor não respondeu a tempo"],
  [/SSL|certificate|TLS/i, () => "a conexão segura com o servidor falhou"],
  [/Connection reset|Recv failure|Send failure|connection closed/i, () => "a conexão caiu no meio da transferência"],
  [/HTTP status (?:client|server) error \((\d+)[^)]*\)/i, (m) => `o servidor respondeu com o erro HTTP ${m[1]}`],
];

// An installation's failure in Portuguese: the installer's sentence, with a
// network cause translated (the original text is kept for the details).
export function installFailureText(error: string): string {
  const colon = error.indexOf(": ");
  if (colon < 0) return error;
  const cause = error.slice(colon + 2);
  for (const [pattern, say] of NETWORK_CAUSES) {
    const m = cause.match(pattern);
    if (m) return `${error.slice(0, colon)}: ${say(m)}.`;
  }
  return error;
}

// The update check's answer when this platform has no official installer:
// there is nothing to look for, so the page does not offer to look.
export function noInstallerHere(check: string | null): boolean {
  return check !== null && check.startsWith("Não há instalador oficial para ");
}
