// The panel beside the chat: one of the project tools at a time, chosen by
// its tabs (or Alt and the tab's key).
import { PANEL_TABS, panelKeyText } from "../keys/shortcuts";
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
import { TabList } from "./TabList";
import { TemplatesPanel } from "./Templates";
import { ToolsPanel } from "./Tools";

export function SidePanel() {
  const panel = sidePanel.value;
  return (
    <aside class="side-panel">
      <div class="panel-tabs">
        <TabList
          tabs={PANEL_TABS}
          selected={panel === "none" ? null : panel}
          onSelect={(id) => (sidePanel.value = id)}
          label="Ferramentas do projeto"
          panelId="side-panel-content"
          class="panel-tab-list"
          tabClass="panel-tab"
          title={(id, text) => `${text} (${panelKeyText(id)})`}
          testId={(id) => `panel-${id}`}
        />
        <button class="icon-button" aria-label="Fechar o painel" onClick={() => (sidePanel.value = "none")} data-testid="close-panel">
          ×
        </button>
      </div>
      <div class="panel-content" role="tabpanel" id="side-panel-content" aria-labelledby={panel === "none" ? undefined : `side-panel-content-tab-${panel}`}>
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
