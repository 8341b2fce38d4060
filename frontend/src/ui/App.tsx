// The workspace: sidebar, chat and side panel, resizable, with settings,
// dialogs and notices above them, and the keyboard shortcuts.
import { useEffect } from "preact/hooks";
import { neighbourSession, sessionOrder } from "../catalog/filters";
import { api } from "../client/api";
import { attempt, dismiss, findSession, notices, refreshCatalog, remember, selectedSessionId, settingsOpen, sidePanel, visibleProjects } from "../state/app";
import { chatFor, openSession } from "../state/chat";
import { clampWidth, panelWidth, sidebarWidth } from "../state/layout";
import { centerTab, openFiles, terminalPanel } from "../state/workspace";
import { terminals } from "../terminal/terminals";
import { Chat } from "./Chat";
import { DialogHost } from "./dialogs";
import { DiffOverlay } from "./Diff";
import { CenterTabs, FileView } from "./Editor";
import { SidePanel } from "./SidePanel";
import { TemplateForm } from "./Templates";
import { newTerminal, TerminalPanel } from "./Terminals";
import { Settings } from "./Settings";
import { Sidebar } from "./Sidebar";
import { Manager } from "./manager/Manager";

function Splitter({ onDrag, label }: { onDrag: (dx: number) => void; label: string }) {
  const start = (e: PointerEvent) => {
    e.preventDefault();
    let last = e.clientX;
    const move = (m: PointerEvent) => {
      onDrag(m.clientX - last);
      last = m.clientX;
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return <div class="splitter" role="separator" aria-label={label} onPointerDown={start} />;
}

async function newSessionInCurrentProject(): Promise<void> {
  const found = findSession(selectedSessionId.value);
  const project = found?.project ?? visibleProjects.value[0];
  if (!project) return;
  const session = await attempt(() => api.createSession(project.id));
  if (!session) return;
  remember(project, session);
  await refreshCatalog();
  openSession(session.id);
}

function onKey(e: KeyboardEvent): void {
  const ctrl = e.ctrlKey || e.metaKey;
  if (ctrl && (e.key === "k" || e.key === "K")) {
    e.preventDefault();
    document.getElementById("busca")?.focus();
  } else if (ctrl && e.key.toLowerCase() === "n" && !e.shiftKey) {
    e.preventDefault();
    void newSessionInCurrentProject();
  } else if (ctrl && (e.key === "PageDown" || e.key === "PageUp")) {
    e.preventDefault();
    const next = neighbourSession(sessionOrder(visibleProjects.value), selectedSessionId.value, e.key === "PageDown" ? 1 : -1);
    if (next) openSession(next);
  } else if (ctrl && e.key === "`") {
    e.preventDefault();
    if (terminals.value.length === 0 && !terminalPanel.value) void newTerminal();
    else terminalPanel.value = !terminalPanel.value;
  } else if (ctrl && e.key === ",") {
    e.preventDefault();
    settingsOpen.value = true;
  }
}

export function App({ recovered }: { recovered: string | null }) {
  useEffect(() => {
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const panel = sidePanel.value;
  const columns = `${sidebarWidth.value}px 4px minmax(360px, 1fr)${panel !== "none" ? ` 4px ${panelWidth.value}px` : ""}`;
  return (
    <div class="app" style={{ gridTemplateColumns: columns }} data-testid="app">
      <Sidebar />
      <Splitter label="Largura da barra lateral" onDrag={(dx) => (sidebarWidth.value = clampWidth(sidebarWidth.value + dx, 220, 600))} />
      <div class="center">
        {recovered && (
          <p class="banner recovered" role="status" data-testid="recovered">
            A página foi recarregada porque o processo dela terminou ({recovered}). As conversas abertas continuam salvas no catálogo.
          </p>
        )}
        <CenterTabs />
        <div class="center-body" style={{ display: centerTab.value === "chat" ? undefined : "none" }}>
          <Chat />
        </div>
        {openFiles.value.map((f) => (
          <div key={f.key} class="center-body" style={{ display: centerTab.value === f.key ? undefined : "none" }}>
            <FileView file={f} />
          </div>
        ))}
        <TerminalPanel />
      </div>
      {panel !== "none" && (
        <>
          <Splitter label="Largura do painel" onDrag={(dx) => (panelWidth.value = clampWidth(panelWidth.value - dx, 260, 800))} />
          <SidePanel />
        </>
      )}
      <Settings />
      <DiffOverlay />
      <TemplateForm />
      <DialogHost />
      <Manager />
      <div class="notices" aria-live="polite">
        {notices.value.map((n) => (
          <div key={n.id} class={`notice-toast ${n.kind}`} role={n.kind === "error" ? "alert" : "status"} data-testid={`notice-${n.kind}`}>
            <span class="grow">{n.text}</span>
            <button class="icon-button" aria-label="Fechar aviso" onClick={() => dismiss(n.id)}>
              ×
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}

export { chatFor };
