// The Graphify page's pure model: a set-up's progress folded from its
// events, the texts that sum up a status (and which uv is looked for), what
// a set-up changes in the project with the projects where the user already
// agreed to it, and the MCP save request built from the preset.
import type { GraphifyMcpPreset, GraphifyProgress, GraphifyStatus } from "../client/graphify_types";
import type { SaveMcpServerRequest } from "../client/mcp_types";
import { countText } from "../text/format";

// The lines of a set-up kept on screen.
export const PROGRESS_LINES = 80;

export interface SetupRun {
  requestId: string;
  phase: "running" | "done" | "failed";
  stage: GraphifyProgress["stage"];
  lines: string[];
  error: string | null;
}

export function startRun(requestId: string): SetupRun {
  return { requestId, phase: "running", stage: "runtime", lines: [], error: null };
}

// One event into the run it belongs to; events of other runs change nothing.
export function foldProgress(run: SetupRun | null, event: GraphifyProgress): SetupRun | null {
  if (!run || event.requestId !== run.requestId || run.phase !== "running") return run;
  const lines = [...run.lines, event.message].slice(-PROGRESS_LINES);
  if (event.stage === "error") return { ...run, phase: "failed", stage: "error", lines, error: event.message };
  if (event.stage === "complete") return { ...run, phase: "done", stage: "complete", lines };
  return { ...run, stage: event.stage, lines };
}

// The command's own answer ends the run too (a failure before registration
// sends no event).
export function endRun(run: SetupRun | null, error: string | null): SetupRun | null {
  if (!run || run.phase !== "running") return run;
  return error === null ? { ...run, phase: "done", stage: "complete" } : { ...run, phase: "failed", stage: "error", error };
}

export function uvText(status: GraphifyStatus): string {
  if (!status.uvPath) return "uv não encontrado";
  if (!status.uvAvailable) return `uv em ${status.uvPath} não respondeu`;
  return `${status.uvVersion} (${status.uvPath})`;
}

// Which uv the index looks for, said when it found none: the index takes
// only the Windows file name, so a uv installed here under its own name is
// never it.
export const UV_LOOKUP =
  "O índice procura o arquivo uv.exe (o nome do uv no Windows) nas pastas do PATH, em ~/.local/bin (pela variável USERPROFILE) e em Programs/uv (pela variável LOCALAPPDATA). Um uv instalado no Linux se chama uv e não é usado por ele.";

// A project that has no index and cannot get one here (no uv.exe): the page
// says so once, muted, with what it would need, in place of its steps.
export function neverReady(status: GraphifyStatus | null): boolean {
  return !!status && !status.uvPath && !status.graph.ready && !status.setupInProgress;
}

export const NEEDS_UV = `Este projeto não tem índice de código, e ele não pode ser preparado aqui: a preparação precisa do uv.exe. ${UV_LOOKUP}`;

// Why a set-up cannot start now, or null when it can.
export function setupBlocker(status: GraphifyStatus | null): string | null {
  if (status && !status.uvPath) return "Sem o uv.exe o Graphify não pode ser preparado.";
  return null;
}

export function graphText(status: GraphifyStatus): string {
  const graph = status.graph;
  if (graph.error) return graph.error;
  if (!graph.ready) return "Sem índice neste projeto";
  const counts = `${countText(graph.nodes ?? 0, "nó", "nós")} e ${countText(graph.edges ?? 0, "relação", "relações")}`;
  return status.indexVerified ? `Índice validado: ${counts}` : `Índice não validado pelo Tarvo: ${counts}`;
}

// What a set-up does to the project's files, told before the first one in
// each project.
export const SETUP_CHANGES =
  "A preparação acrescenta graphify-out/ ao .gitignore do projeto e cria (ou completa) o .graphifyignore com os arquivos secretos e as pastas geradas que o Graphify não deve ler. Se ela falhar antes de haver um índice, as duas mudanças são desfeitas, desde que ninguém tenha mexido nos arquivos.";

// The projects whose set-up the user has confirmed once, with `folder` added.
export function confirmedWith(confirmed: readonly string[], folder: string): string[] {
  return confirmed.includes(folder) ? [...confirmed] : [...confirmed, folder];
}

// What ensure_mcp_server is given for the preset, with the agent the user chose.
export function presetRequest(preset: GraphifyMcpPreset, binary: string | null): SaveMcpServerRequest {
  return {
    binary,
    scope: preset.scope,
    projectPath: preset.projectPath,
    name: preset.name,
    transport: preset.transport,
    command: preset.command,
    args: preset.args,
    cwd: preset.cwd,
    env: preset.env,
    url: null,
    headers: null,
    timeout: preset.timeout,
  };
}
