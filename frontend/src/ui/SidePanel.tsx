// The panel beside the chat: one of the project tools at a time, chosen by
// its tabs (or Alt and the tab's key).
import { PANEL_TABS, panelKeyText } from "../keys/shortcuts";
import { sidePanel } from "../state/app";
import { lazyView } from "../widgets/lazy";
import { TabList } from "../widgets/TabList";
import { FilesPanel } from "./Files";
import { TemplatesPanel } from "./Templates";

// Each panel is loaded when first shown, but for the templates (part of the
// chat already) and the files: their module is small, and loading it on the
// first opening made the tree wait for a round trip through the app scheme
// behind the window's paint (about 45 ms of a 100 ms opening).
const BrowserPanel = lazyView(() => import("./Browser").then((m) => m.BrowserPanel));
const CheckpointsPanel = lazyView(() => import("./Checkpoints").then((m) => m.CheckpointsPanel));
const CodeMapPanel = lazyView(() => import("./CodeMap").then((m) => m.CodeMapPanel));
const DiagnosticsPanel = lazyView(() => import("./Diagnostics").then((m) => m.DiagnosticsPanel));
const GraphPanel = lazyView(() => import("./Graph").then((m) => m.GraphPanel));
const GitPanel = lazyView(() => import("./Git").then((m) => m.GitPanel));
const LogPanel = lazyView(() => import("./Log").then((m) => m.LogPanel));
const QualityPanel = lazyView(() => import("./Quality").then((m) => m.QualityPanel));
const ToolsPanel = lazyView(() => import("./Tools").then((m) => m.ToolsPanel));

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
