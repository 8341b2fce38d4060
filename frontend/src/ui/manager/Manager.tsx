// The manager: one overlay with a page for each of what the agent is given
// to work with, above the workspace and below the confirmation dialogs.
import { managerOpen, managerTab, type ManagerTab } from "../../state/manager";
import { AgentPage } from "./AgentPage";
import { McpPage } from "./McpPage";
import { MemoryPage } from "./MemoryPage";
import { SessionsPage } from "./SessionsPage";
import { SkillsPage } from "./SkillsPage";
import "./manager.css";

const TABS: [ManagerTab, string][] = [
  ["sessions", "Sessões"],
  ["memory", "Memória"],
  ["mcp", "MCP"],
  ["skills", "Skills"],
  ["agent", "Agente e atualizações"],
];

export function Manager() {
  if (!managerOpen.value) return null;
  const tab = managerTab.value;
  return (
    <div class="overlay manager-overlay" onKeyDown={(e) => e.key === "Escape" && (managerOpen.value = false)}>
      <div class="settings manager" role="dialog" aria-label="Agente e extensões" data-testid="manager">
        <header class="row">
          <h2 class="grow">Agente e extensões</h2>
          <button class="icon-button" aria-label="Fechar" onClick={() => (managerOpen.value = false)} data-testid="close-manager">
            ×
          </button>
        </header>
        <nav class="tabs">
          {TABS.map(([id, text]) => (
            <button key={id} class={tab === id ? "tab active" : "tab"} onClick={() => (managerTab.value = id)} data-testid={`manager-tab-${id}`}>
              {text}
            </button>
          ))}
        </nav>
        <div class="settings-body">
          {tab === "sessions" && <SessionsPage />}
          {tab === "memory" && <MemoryPage />}
          {tab === "mcp" && <McpPage />}
          {tab === "skills" && <SkillsPage />}
          {tab === "agent" && <AgentPage />}
        </div>
      </div>
    </div>
  );
}
