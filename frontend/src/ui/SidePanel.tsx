// The panel beside the chat: one of the project tools at a time, chosen by
// its tabs.
import { sidePanel, type SidePanel as PanelId } from "../state/app";
import { CheckpointsPanel } from "./Checkpoints";
import { DiagnosticsPanel } from "./Diagnostics";
import { FilesPanel } from "./Files";
import { GitPanel } from "./Git";
import { LogPanel } from "./Log";
import { TemplatesPanel } from "./Templates";
import { ToolsPanel } from "./Tools";

const TABS: [Exclude<PanelId, "none">, string][] = [
  ["files", "Arquivos"],
  ["git", "Git"],
  ["diagnostics", "Problemas"],
  ["templates", "Modelos"],
  ["tools", "Ferramentas"],
  ["checkpoints", "Checkpoints"],
  ["log", "Log"],
];

export function SidePanel() {
  const panel = sidePanel.value;
  return (
    <aside class="side-panel">
      <nav class="panel-tabs" aria-label="Ferramentas do projeto">
        {TABS.map(([id, text]) => (
          <button key={id} class={panel === id ? "panel-tab active" : "panel-tab"} onClick={() => (sidePanel.value = id)} data-testid={`panel-${id}`}>
            {text}
          </button>
        ))}
        <button class="icon-button" aria-label="Fechar o painel" onClick={() => (sidePanel.value = "none")}>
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
      </div>
    </aside>
  );
}
