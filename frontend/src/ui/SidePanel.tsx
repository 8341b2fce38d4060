// The panel beside the chat: one of the project tools at a time, chosen by
// its tabs.
import { PANEL_TABS } from "../keys/shortcuts";
import { sidePanel } from "../state/app";
import { BrowserPanel } from "./Browser";
import { CheckpointsPanel } from "./Checkpoints";
import { CodeMapPanel } from "./CodeMap";
import { DiagnosticsPanel } from "./Diagnostics";
import { FilesPanel } from "./Files";
import { GraphPanel } from "./Graph";
import { GitPanel } from "./Git";
import { LogPanel } from "./Log";
import { QualityPanel } from "./Quality";
import { TemplatesPanel } from "./Templates";
import { ToolsPanel } from "./Tools";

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
