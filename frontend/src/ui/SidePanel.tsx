// The panel beside the chat: one of the project tools at a time, chosen by
// its tabs.
import { PANEL_TABS } from "../keys/shortcuts";
import { sidePanel } from "../state/app";
import { lazyView } from "./lazy";
import { TemplatesPanel } from "./Templates";

// Each panel is loaded when first shown (the templates are part of the
// chat already).
const BrowserPanel = lazyView(() => import("./Browser").then((m) => m.BrowserPanel));
const CheckpointsPanel = lazyView(() => import("./Checkpoints").then((m) => m.CheckpointsPanel));
const CodeMapPanel = lazyView(() => import("./CodeMap").then((m) => m.CodeMapPanel));
const DiagnosticsPanel = lazyView(() => import("./Diagnostics").then((m) => m.DiagnosticsPanel));
const FilesPanel = lazyView(() => import("./Files").then((m) => m.FilesPanel));
const GraphPanel = lazyView(() => import("./Graph").then((m) => m.GraphPanel));
const GitPanel = lazyView(() => import("./Git").then((m) => m.GitPanel));
const LogPanel = lazyView(() => import("./Log").then((m) => m.LogPanel));
const QualityPanel = lazyView(() => import("./Quality").then((m) => m.QualityPanel));
const ToolsPanel = lazyView(() => import("./Tools").then((m) => m.ToolsPanel));

export function SidePanel() {
  const panel = sidePanel.value;
  return (
    <aside class="side-panel">
      <nav class="panel-tabs" aria-label="Ferramentas do projeto">
        {PANEL_TABS.map(([id, text], i) => (
          <button
            key={id}
            class={panel === id ? "panel-tab active" : "panel-tab"}
            aria-pressed={panel === id}
            title={`${text} (Alt+${i + 1})`}
            onClick={() => (sidePanel.value = id)}
            data-testid={`panel-${id}`}
          >
            {text}
          </button>
        ))}
        <button class="icon-button" aria-label="Fechar o painel" onClick={() => (sidePanel.value = "none")} data-testid="close-panel">
          ×
        </button>
      </nav>
      <div class="panel-content">
        {panel === "files" && <FilesPanel />}
        {panel === "git" && <GitPanel />}
        {panel === "diagnostics" && <DiagnosticsPanel />}
        {panel === "templates" && <TemplatesPanel />}
        {panel === "tools" && <ToolsPanel />}
        {panel === "checkpoints" && <CheckpointsPanel />}
        {panel === "log" && <LogPanel />}
        {panel === "graph" && <GraphPanel />}
        {panel === "quality" && <QualityPanel />}
        {panel === "map" && <CodeMapPanel />}
        {panel === "browser" && <BrowserPanel />}
      </div>
    </aside>
  );
}
