// The MCP page's state: the servers as last listed and an import from
// another agent's file (its source, scope, preview and the servers chosen)
// while it is on screen; the add form with its errors for as long as the
// window runs. Project-scoped commands act on the manager's project.
import { signal, type Signal } from "@preact/signals";
import { errorText } from "../client/api";
import { mcpApi } from "../client/mcp";
import type { ExternalMcpPreview, ExternalMcpPreviewRequest, McpConfigSnapshot, McpScope, McpServerSummary } from "../client/mcp_types";
import { attempt, clearNotices, notify } from "../state/app";
import { withChoice } from "../state/choice";
import { binary, loadOfProject, projectPath } from "../state/manager";
import { emptyMcpForm, fieldOfError, mcpRequest, validateMcpForm, type FieldErrors, type McpForm } from "./mcp_form";

export interface McpStore {
  snapshot: Signal<McpConfigSnapshot | null>;
  error: Signal<string | null>;
  adding: Signal<boolean>;
  importing: Signal<boolean>;
}

// The add form and whether it is open outlive the page leaving the screen
// (another page of the manager, the manager closed): what was typed there
// is the user's, and is there again on return.
const adding = signal(false);
let keptForm: ServerFormState | null = null;

export function newMcpStore(): McpStore {
  return { snapshot: signal(null), error: signal(null), adding, importing: signal(false) };
}

export function serverForm(): ServerFormState {
  return (keptForm ??= newServerForm());
}

// The name (or "" when it has none yet) of the server typed into the kept
// add form and not saved, or null when nothing is typed there: the choices
// of scope and transport alone are no one's work.
export function unsavedServerForm(): string | null {
  const f = keptForm?.form.peek();
  if (!f) return null;
  const typed = (Object.keys(f) as (keyof McpForm)[]).some((k) => k !== "scope" && k !== "transport" && f[k].trim() !== "");
  return typed ? f.name.trim() : null;
}

export async function loadServers(store: McpStore, folder: string | null): Promise<void> {
  await loadOfProject(folder, () => mcpApi.list(binary(), folder), { into: store.snapshot, error: store.error });
}

function serverTarget(server: McpServerSummary) {
  return { binary: binary(), scope: server.scope, projectPath: server.scope === "project" ? projectPath() : null, name: server.name };
}

export async function setServerEnabled(server: McpServerSummary, enabled: boolean): Promise<boolean> {
  return !!(await attempt(() => mcpApi.setEnabled(serverTarget(server), enabled)));
}

export async function removeServer(server: McpServerSummary): Promise<boolean> {
  return !!(await attempt(() => mcpApi.remove(serverTarget(server))));
}

export interface ServerFormState {
  form: Signal<McpForm>;
  errors: Signal<FieldErrors>;
  busy: Signal<boolean>;
}

export function newServerForm(): ServerFormState {
  return { form: signal({ ...emptyMcpForm, scope: projectPath() ? "project" : "user" }), errors: signal({}), busy: signal(false) };
}

export function changeForm(state: ServerFormState, change: Partial<McpForm>): void {
  state.form.value = { ...state.form.value, ...change };
}

// Checks the form, then saves; the native side's refusal is shown beside
// the field it names. Answers the file written, or null.
export async function saveServer(state: ServerFormState): Promise<string | null> {
  const f = state.form.value;
  const found = validateMcpForm(f);
  state.errors.value = found;
  if (Object.keys(found).length > 0) return null;
  state.busy.value = true;
  try {
    const result = await mcpApi.save(mcpRequest(f, binary(), projectPath()));
    // What was typed while the save ran is the next server's.
    if (state.form.value === f) state.form.value = { ...emptyMcpForm, scope: f.scope };
    clearNotices("mcp-form");
    return result.configPath;
  } catch (error) {
    const text = errorText(error);
    state.errors.value = { [fieldOfError(text)]: text };
    return null;
  } finally {
    state.busy.value = false;
  }
}

export interface McpImport {
  source: Signal<string>;
  scope: Signal<McpScope>;
  preview: Signal<ExternalMcpPreview | null>;
  chosen: Signal<Set<string>>;
  // What the preview shown was made from and for: its import is the same.
  previewedWith: ExternalMcpPreviewRequest | null;
}

export function newMcpImport(): McpImport {
  return { source: signal(""), scope: signal(projectPath() ? "project" : "user"), preview: signal(null), chosen: signal(new Set()), previewedWith: null };
}

function importRequest(imp: McpImport): ExternalMcpPreviewRequest {
  return { sourcePath: imp.source.value, binary: binary(), scope: imp.scope.value, projectPath: imp.scope.value === "project" ? projectPath() : null };
}

// Servers that can be imported and do not exist yet start chosen.
export async function previewMcpImport(imp: McpImport): Promise<void> {
  imp.preview.value = null;
  const request = importRequest(imp);
  const answer = await attempt(() => mcpApi.previewImport(request), "mcp-import");
  if (!answer) return;
  imp.preview.value = answer;
  imp.previewedWith = request;
  imp.chosen.value = new Set(answer.candidates.filter((c) => c.compatible && !c.alreadyExists).map((c) => c.name));
}

export function chooseServer(imp: McpImport, name: string, on: boolean): void {
  imp.chosen.value = withChoice(imp.chosen.value, name, on);
}

// Imports from the file and into the place previewed; answers whether the
// import ran.
export async function runMcpImport(imp: McpImport): Promise<boolean> {
  const request = imp.previewedWith;
  if (!imp.preview.value || !request) return false;
  const names = imp.preview.value.candidates.filter((c) => imp.chosen.value.has(c.name)).map((c) => c.name);
  const result = await attempt(() => mcpApi.importServers(request, names), "mcp-import");
  if (!result) return false;
  notify("info", `Importados: ${result.imported.join(", ") || "nenhum"}${result.skipped.length ? `; já existiam: ${result.skipped.join(", ")}` : ""}. Arquivo: ${result.configPath}`);
  imp.preview.value = null;
  return true;
}
