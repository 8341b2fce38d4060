// The embedded terminals: at most eight shells on pseudo-terminals, opened
// in the project folder. Output arrives as "tarvo://terminal" events, which
// may come before terminal_open has answered with the id; they wait here
// until the terminal's view takes them.
import { signal } from "@preact/signals";
import { api, errorText, events } from "../client/api";

export const TERMINAL_LIMIT = 8;

export interface TerminalTab {
  id: string;
  title: string;
  shell: string;
  exitCode: number | null;
}

export const terminals = signal<TerminalTab[]>([]);
export const activeTerminal = signal<string | null>(null);

// `fromShell`: an output event of the shell (acknowledged once written),
// not a line of the page's own.
type Sink = (data: string, fromShell: boolean) => void;
const sinks = new Map<string, Sink>();
const waiting = new Map<string, [string, boolean][]>();
let listening: Promise<unknown> | null = null;

export function exitLine(code: number): string {
  return code === -1 ? "[terminal fechado]" : `[o processo terminou com o código ${code}]`;
}

function deliver(id: string, data: string, fromShell: boolean): void {
  const sink = sinks.get(id);
  if (sink) sink(data, fromShell);
  else {
    const queue = waiting.get(id) ?? [];
    queue.push([data, fromShell]);
    waiting.set(id, queue);
    // Events of terminals that never got a view are not kept forever.
    if (waiting.size > 16) waiting.delete(waiting.keys().next().value as string);
  }
}

export function listenToTerminals(): Promise<unknown> {
  listening ??= events.on("tarvo://terminal", (event) => {
    if ("data" in event) deliver(event.id, event.data, true);
    else {
      terminals.value = terminals.value.map((t) => (t.id === event.id ? { ...t, exitCode: event.exitCode } : t));
      deliver(event.id, `\r\n${exitLine(event.exitCode)}\r\n`, false);
    }
  });
  return listening;
}

// The view of terminal `id` takes its output from here on, after what came
// before it.
export function attach(id: string, sink: Sink): () => void {
  for (const [data, fromShell] of waiting.get(id) ?? []) sink(data, fromShell);
  waiting.delete(id);
  sinks.set(id, sink);
  return () => {
    if (sinks.get(id) === sink) sinks.delete(id);
  };
}

// A link a program printed, opened in the desktop's browser.
export function openLink(url: string): Promise<null> {
  return api.openInSystemBrowser(url);
}

export async function openTerminal(cwd: string, cols: number, rows: number): Promise<TerminalTab> {
  await listenToTerminals();
  const opened = await api.terminalOpen(cwd, cols, rows);
  // Named after the folder: terminals stay open when another session is chosen.
  const folder = cwd.replace(/\/+$/, "").split("/").pop() || "/";
  const same = terminals.value.filter((t) => t.title.startsWith(`${folder} `)).length;
  const tab = { id: opened.id, title: `${folder} ${same + 1}`, shell: opened.shell, exitCode: null };
  terminals.value = [...terminals.value, tab];
  activeTerminal.value = tab.id;
  return tab;
}

// Tells the native side that `events` output events of terminal `id` are
// written: it reads the shell's output only as fast as they are (a write
// with no data is the acknowledgement of one).
export function acknowledge(id: string, events: number): void {
  for (let i = 0; i < events; i++) void api.terminalWrite(id, "").catch(() => {});
}

export async function closeTerminal(id: string): Promise<void> {
  const index = terminals.value.findIndex((t) => t.id === id);
  terminals.value = terminals.value.filter((t) => t.id !== id);
  sinks.delete(id);
  waiting.delete(id);
  if (activeTerminal.value === id) activeTerminal.value = terminals.value[Math.min(index, terminals.value.length - 1)]?.id ?? null;
  await api.terminalClose(id);
}

// What the user types, sent to the shell; an error is handed back for the
// terminal to show.
export function typeInto(id: string, data: string, failed: (error: string) => void): void {
  void api.terminalWrite(id, data).catch((error) => failed(errorText(error)));
}

// The terminal's size as drawn (a shell that is gone keeps none).
export function resizeTerminal(id: string, cols: number, rows: number): void {
  void api.terminalResize(id, cols, rows).catch(() => {});
}
