// The terminal panel under the conversation: tabs of up to eight shells
// (xterm.js), following the panel's size, with copy and paste, and the exit
// code when a shell ends.
import { useEffect, useRef } from "preact/hooks";
import type { Terminal } from "@xterm/xterm";
import { errorText } from "../client/api";
import { attempt, notify } from "../state/app";
import { clampWidth } from "../state/layout";
import { watchDrawnDark } from "../state/theme";
import { TERMINAL_COLOURS, xtermTheme } from "../terminal/palette";
import { pastable } from "../terminal/paste";
import { currentProject, MIN_TERMINAL_HEIGHT, maxTerminalHeight, terminalHeight, terminalPanel } from "../state/workspace";
import { outputBatch, writtenInTurns, type OutputBatch } from "../terminal/batch";
import {
  acknowledge,
  activeTerminal,
  attach,
  closeTerminal,
  exitLine,
  openLink,
  openTerminal,
  resizeTerminal,
  TERMINAL_LIMIT,
  terminals,
  typeInto,
  type TerminalTab,
} from "../terminal/terminals";

type Xterm = typeof import("@xterm/xterm");
type Fit = typeof import("@xterm/addon-fit");
let modules: Promise<[Xterm, Fit]> | null = null;
function loadXterm() {
  modules ??= Promise.all([import("@xterm/xterm"), import("@xterm/addon-fit"), import("@xterm/xterm/css/xterm.css")]).then(([x, f]) => [x, f] as [Xterm, Fit]);
  return modules;
}

const views = new Map<string, Terminal>();

async function copySelection(term: Terminal | undefined): Promise<void> {
  const text = term?.getSelection() ?? "";
  if (!text) return;
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    const area = document.createElement("textarea");
    area.value = text;
    document.body.append(area);
    area.select();
    document.execCommand("copy");
    area.remove();
  }
}

// The page's own paste (the keys, a middle click, the menu), taken at the
// terminal's host before xterm.js's handlers below it, which would send the
// text as it came.
function pasteEvents(host: HTMLElement, term: Terminal): () => void {
  const paste = (event: ClipboardEvent) => {
    if (!event.clipboardData) return;
    event.preventDefault();
    event.stopPropagation();
    term.paste(pastable(event.clipboardData.getData("text/plain")));
  };
  host.addEventListener("paste", paste, true);
  return () => host.removeEventListener("paste", paste, true);
}

async function pasteInto(term: Terminal | undefined): Promise<void> {
  if (!term) return;
  try {
    term.paste(pastable(await navigator.clipboard.readText()));
  } catch (error) {
    notify("error", `Não foi possível ler a área de transferência: ${errorText(error)}`);
  }
}

// xterm.js's own synchronous write (not public): it writes what its queue
// holds first, in order, and logs nothing (the terminal's deprecated
// `writeSync` warns once). Absent in another version: undefined.
function atOnce(term: Terminal): ((text: string) => void) | undefined {
  const queue = (term as unknown as { _core?: { _writeBuffer?: { writeSync?: unknown } } })._core?._writeBuffer;
  if (typeof queue?.writeSync !== "function") return undefined;
  const writeSync = queue.writeSync as (text: string) => void;
  return (text) => writeSync.call(queue, text);
}

// The benchmark hears of each write once xterm.js has written it.
function batchFor(term: Terminal, id: string): OutputBatch {
  const ack = (events: number) => acknowledge(id, events);
  const writeAtOnce = atOnce(term);
  if (writeAtOnce)
    return writtenInTurns((data) => {
      writeAtOnce(data);
      window.__TARVO_BENCH__?.terminalWritten?.(id, data);
    }, ack);
  return outputBatch((data, started, done) => {
    term.write("", started);
    term.write(data, () => {
      done();
      window.__TARVO_BENCH__?.terminalWritten?.(id, data);
    });
  }, ack);
}

function XtermView({ tab, visible }: { tab: TerminalTab; visible: boolean }) {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let disposed = false;
    let cleanup: (() => void) | null = null;
    void loadXterm().then(([{ Terminal }, { FitAddon }]) => {
      if (disposed || !host.current) return;
      const term = new Terminal({
        fontFamily: '"DejaVu Sans Mono", monospace',
        fontSize: 13,
        scrollback: 5000,
        cursorBlink: true,
        // A link a program prints (OSC 8; xterm.js offers http and https
        // only) opens in the desktop's browser through the window's opener,
        // as the chat's links do: xterm.js's own handler asks in English and
        // opens a second window, which the window refuses.
        linkHandler: { activate: (_event, uri) => void attempt(() => openLink(uri)) },
      });
      // The theme's colours, now and at every change of the theme.
      const unwatch = watchDrawnDark((dark) => (term.options.theme = xtermTheme(TERMINAL_COLOURS[dark ? "dark" : "light"])));
      const fit = new FitAddon();
      term.loadAddon(fit);
      term.open(host.current);
      const unpaste = pasteEvents(host.current, term);
      term.attachCustomKeyEventHandler((e) => {
        if (e.type !== "keydown" || !e.ctrlKey || !e.shiftKey) return true;
        if (e.key === "C" || e.key === "c") return void copySelection(term), false;
        if (e.key === "V" || e.key === "v") return void pasteInto(term), false;
        return true;
      });
      views.set(tab.id, term);
      const batch = batchFor(term, tab.id);
      // Through the batch: xterm.js's synchronous write must not find a
      // write of its own queue half done.
      const input = term.onData((data) => typeInto(tab.id, data, (error) => batch.push(`\r\n${error}\r\n`, false)));
      // The benchmark can drop the output to time the native side alone.
      const detach = attach(tab.id, (data, fromShell) => {
        if (!window.__TARVO_BENCH__?.dropTerminalOutput) batch.push(data, fromShell);
        else if (fromShell) acknowledge(tab.id, 1);
      });
      let size = { cols: 0, rows: 0 };
      const follow = () => {
        if (!host.current || host.current.offsetParent === null) return;
        const proposed = fit.proposeDimensions();
        if (!proposed || !proposed.cols || !proposed.rows) return;
        fit.fit();
        if (proposed.cols === size.cols && proposed.rows === size.rows) return;
        size = { cols: proposed.cols, rows: proposed.rows };
        resizeTerminal(tab.id, size.cols, size.rows);
      };
      const observer = new ResizeObserver(follow);
      observer.observe(host.current);
      follow();
      // After what waits to be written.
      if (tab.exitCode !== null) batch.push(`\r\n${exitLine(tab.exitCode)}\r\n`, false);
      batch.flush();
      term.focus();
      cleanup = () => {
        unwatch();
        unpaste();
        observer.disconnect();
        input.dispose();
        detach();
        batch.dispose();
        views.delete(tab.id);
        term.dispose();
      };
    });
    return () => {
      disposed = true;
      cleanup?.();
    };
  }, [tab.id]);
  useEffect(() => {
    if (visible) views.get(tab.id)?.focus();
  }, [visible]);
  return <div class="xterm-host" ref={host} style={{ display: visible ? undefined : "none" }} data-testid="terminal" data-terminal-id={tab.id} />;
}

export async function newTerminal(): Promise<void> {
  const project = currentProject.value;
  if (!project) return notify("error", "Abra uma sessão para abrir um terminal na pasta do projeto.");
  terminalPanel.value = true;
  await attempt(() => openTerminal(project.folderPath, 100, Math.max(8, Math.floor((terminalHeight.value - 40) / 17))));
}

function HorizontalSplitter() {
  const start = (e: PointerEvent) => {
    e.preventDefault();
    let last = e.clientY;
    const move = (m: PointerEvent) => {
      terminalHeight.value = clampWidth(terminalHeight.value - (m.clientY - last), MIN_TERMINAL_HEIGHT, maxTerminalHeight());
      last = m.clientY;
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return <div class="hsplitter" role="separator" aria-label="Altura dos terminais" onPointerDown={start} />;
}

export function TerminalPanel() {
  const tabs = terminals.value;
  const active = activeTerminal.value;
  // Hidden, not removed, while shells run: their screens stay as they were.
  if (!terminalPanel.value && tabs.length === 0) return null;
  const shown = terminalPanel.value;
  return (
    <>
      {shown && <HorizontalSplitter />}
      <section class="terminal-panel" style={{ height: `${terminalHeight.value}px`, display: shown ? undefined : "none" }} data-testid="terminal-panel">
        <nav class="terminal-tabs row">
          {tabs.map((t) => (
            <span key={t.id} class={t.id === active ? "center-tab active" : "center-tab"}>
              <button class="link" onClick={() => (activeTerminal.value = t.id)} data-testid="terminal-tab" data-terminal-id={t.id} data-exit={t.exitCode ?? ""}>
                {t.title}
                {t.exitCode !== null ? ` (saiu: ${t.exitCode})` : ""}
              </button>
              <button class="icon-button" aria-label={`Fechar ${t.title}`} onClick={() => void attempt(() => closeTerminal(t.id))} data-testid="terminal-close">
                ×
              </button>
            </span>
          ))}
          <button class="icon-button" title="Novo terminal" aria-label="Novo terminal" disabled={tabs.length >= TERMINAL_LIMIT} onClick={() => void newTerminal()} data-testid="terminal-new">
            +
          </button>
          <span class="grow" />
          <button class="button" title="Copiar a seleção (Ctrl+Shift+C)" onClick={() => void copySelection(active ? views.get(active) : undefined)}>
            Copiar
          </button>
          <button class="button" title="Colar (Ctrl+Shift+V)" onClick={() => void pasteInto(active ? views.get(active) : undefined)}>
            Colar
          </button>
          <button class="icon-button" aria-label="Esconder os terminais" onClick={() => (terminalPanel.value = false)}>
            ▾
          </button>
        </nav>
        <div class="terminal-body">
          {tabs.length === 0 && <p class="muted empty">Nenhum terminal aberto. Use + para abrir um na pasta do projeto.</p>}
          {tabs.map((t) => (
            <XtermView key={t.id} tab={t} visible={shown && t.id === active} />
          ))}
        </div>
      </section>
    </>
  );
}
