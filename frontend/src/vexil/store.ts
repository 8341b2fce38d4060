// The code-map panel's state: the map's and the diagrams' status for the
// open project, the generation under way and the opened map server.
import { signal } from "@preact/signals";
import { api } from "../client/api";
import { codeMapApi, codeMapEvents } from "../client/codemap";
import type { DiagramStatus, VexilOpened, VexilStatus } from "../client/codemap_types";
import { attempt, newId, notify } from "../state/app";
import { agentBinary } from "../state/layout";
import { generationPrompt, reduceGeneration, startedGeneration, summarize, type GenerationView } from "./model";

export const mapStatus = signal<VexilStatus | null>(null);
export const diagramStatus = signal<DiagramStatus | null>(null);
export const generation = signal<GenerationView | null>(null);
export const opened = signal<VexilOpened | null>(null);
export const busy = signal<"status" | "open" | "stop" | "start" | null>(null);

let listening: Promise<unknown> | null = null;
let shownFor: string | null = null;

function listen(): void {
  listening ??= codeMapEvents.on("tarvo://vexil-progress", (event) => {
    const before = generation.value;
    generation.value = reduceGeneration(before, event);
    if (before && !before.done && generation.value?.done && shownFor) void refresh(shownFor);
  });
}

// Counts the status reads asked for: only the latest one's answers land. A
// click and a generation's end both read again, and an older read answering
// last showed the map as it was before, and freed the buttons of an open
// under way.
let statusReads = 0;

// Asks for both statuses of `projectPath`; a project switch drops what was
// shown for the other one.
export async function refresh(projectPath: string): Promise<void> {
  listen();
  if (shownFor !== projectPath) {
    mapStatus.value = null;
    diagramStatus.value = null;
    opened.value = null;
    if (generation.value?.done) generation.value = null;
    shownFor = projectPath;
  }
  const read = ++statusReads;
  busy.value = "status";
  const [map, diagrams] = await Promise.all([
    attempt(() => codeMapApi.status(projectPath), "codemap"),
    attempt(() => codeMapApi.diagramStatus(projectPath), "codemap"),
  ]);
  if (read !== statusReads) return;
  busy.value = null;
  if (shownFor !== projectPath) return;
  if (map) mapStatus.value = map;
  if (diagrams) diagramStatus.value = diagrams;
}

export async function generate(projectPath: string): Promise<void> {
  const status = mapStatus.value;
  if (!status) return;
  const { mode } = summarize(status);
  const language = status.language ?? "pt-BR";
  const requestId = newId();
  listen();
  await listening;
  generation.value = startedGeneration(requestId, mode);
  busy.value = "start";
  const started = await attempt(
    () => codeMapApi.generate({ projectPath, mode, language, prompt: generationPrompt(mode, language), requestId, binary: agentBinary.value || null }),
    "codemap",
  );
  busy.value = null;
  if (!started && generation.value?.requestId === requestId) generation.value = null;
}

// Said when the native side found no generation of that id to stop.
const NOTHING_TO_CANCEL = "A geração não pôde ser cancelada: ela não está mais em andamento.";

// "Cancelando…" holds only while the cancel is under way: one refused, or
// that found nothing to stop, gives the button back, the run going on as
// its own events say.
export async function cancel(): Promise<void> {
  const running = generation.value;
  if (!running || running.done) return;
  generation.value = { ...running, cancelling: true };
  const answer = await attempt(() => codeMapApi.cancel(running.requestId), "codemap");
  const now = generation.value;
  // A run that ended meanwhile says how by itself.
  if (answer?.cancelled || now?.requestId !== running.requestId || now.done) return;
  if (answer) notify("error", NOTHING_TO_CANCEL, "codemap");
  generation.value = { ...now, cancelling: false };
}

export async function openMap(projectPath: string, external: boolean): Promise<void> {
  busy.value = "open";
  const answer = await attempt(() => codeMapApi.open(projectPath, agentBinary.value || null, external), "codemap");
  busy.value = null;
  if (answer) opened.value = answer;
}

export async function stopMap(projectPath: string): Promise<void> {
  busy.value = "stop";
  const answer = await attempt(() => codeMapApi.stop(projectPath), "codemap");
  busy.value = null;
  if (answer) opened.value = null;
}

// The opened map in the desktop's browser, and the latest diagram in the
// desktop's application for it.
export async function openMapInBrowser(): Promise<void> {
  const map = opened.value;
  if (map) await attempt(() => api.openInSystemBrowser(map.url), "codemap");
}

export async function openDiagram(projectPath: string, diagram: string): Promise<void> {
  await attempt(() => api.openFile(projectPath, diagram), "codemap");
}
