// The workspace: sidebar, chat and side panel, resizable, with settings,
// dialogs and notices above them, and the keyboard shortcuts. Below 1200 px
// the sidebar folds into a toggle and the side panel narrows beside the chat.
import { useEffect } from "preact/hooks";
import { neighbourSession, sessionOrder } from "../catalog/filters";
import { shortcutOf, type Shortcut } from "../keys/shortcuts";
import { findSession, openSettings, selectedSessionId, sidePanel, togglePanel, visibleProjects } from "../state/app";
import { newSession } from "../state/catalog_edits";
import { chatFor, openSession } from "../state/chat";
import { clampWidth, narrow, panelWidth, sidebarShown, sidebarWidth } from "../state/layout";
import { centerTab, openFiles, terminalPanel } from "../state/workspace";
import { terminals } from "../terminal/terminals";
import { Chat } from "./Chat";
import { DialogHost } from "../widgets/dialogs";
import { DiffOverlay } from "./Diff";
import { CenterTabs, FileView } from "./Editor";
import { anyModal } from "../widgets/modal";
import { NoticeStack } from "../widgets/Notices";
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
  await newSession(project, true);
}

// The safe option of the question waiting in the chat on screen.
function focusQuestion(): void {
  document.querySelector<HTMLButtonElement>("[data-testid=agent-prompt] button.safe")?.focus();
}

function run(shortcut: Shortcut): void {
  if (shortcut === "question") focusQuestion();
  else if (shortcut === "search") {
    if (narrow.value) sidebarShown.value = true;
    setTimeout(() => document.getElementById("busca")?.focus(), 0);
  } else if (shortcut === "new-session") void newSessionInCurrentProject();
  else if (shortcut === "next-session" || shortcut === "previous-session") {
    const next = neighbourSession(sessionOrder(visibleProjects.value), selectedSessionId.value, shortcut === "next-session" ? 1 : -1);
    if (next) openSession(next);
  } else if (shortcut === "terminal") {
    if (terminals.value.length === 0 && !terminalPanel.value) void newTerminal();
    else terminalPanel.value = !terminalPanel.value;
  } else if (shortcut === "settings") openSettings();
  else togglePanel(shortcut.slice("panel:".length) as Parameters<typeof togglePanel>[0]);
}

function onKey(e: KeyboardEvent): void {
  const shortcut = shortcutOf(e);
  if (!shortcut) return;
  e.preventDefault();
  // With a dialog open only the settings' own key does anything (nothing
  // behind a dialog changes under it).
  if (anyModal.value && shortcut !== "settings") return;
  run(shortcut);
}

function Drawers() {
  return (
    <>
      {sidebarShown.value && (
        <div class="drawer-backdrop" onClick={() => (sidebarShown.value = false)}>
          <div class="drawer left" style={{ width: `${Math.min(sidebarWidth.value, 360)}px` }} onClick={(e) => e.stopPropagation()}>
            <Sidebar />
          </div>
        </div>
      )}
    </>
  );
}

function Center({ recovered }: { recovered: string | null }) {
  return (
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
  );
}

export function App({ recovered }: { recovered: string | null }) {
  useEffect(() => {
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const panel = sidePanel.value;
  const slim = narrow.value;
  // Narrow, the side panel still takes a column of its own beside the chat
  // (it gives way first), so that neither covers the other's controls.
  const beside = panel !== "none" ? (slim ? ` 4px minmax(260px, ${panelWidth.value}px)` : ` 4px ${panelWidth.value}px`) : "";
  const columns = slim ? `minmax(360px, 1fr)${beside}` : `${sidebarWidth.value}px 4px minmax(360px, 1fr)${beside}`;
  return (
    <div class={slim ? "app narrow" : "app"} style={{ gridTemplateColumns: columns }} data-testid="app" data-layout={slim ? "narrow" : "wide"}>
      {!slim && <Sidebar />}
      {!slim && <Splitter label="Largura da barra lateral" onDrag={(dx) => (sidebarWidth.value = clampWidth(sidebarWidth.value + dx, 220, 600))} />}
      <Center recovered={recovered} />
      {panel !== "none" && (
        <>
          <Splitter label="Largura do painel" onDrag={(dx) => (panelWidth.value = clampWidth(panelWidth.value - dx, 260, 800))} />
          <SidePanel />
        </>
      )}
      {slim && <Drawers />}
      <Settings />
      <DiffOverlay />
      <TemplateForm />
      <DialogHost />
      <Manager />
      {!anyModal.value && <NoticeStack />}
    </div>
  );
}

export { chatFor };
