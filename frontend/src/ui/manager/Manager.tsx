// The manager: one overlay with a page for each of what the agent is given
// to work with, above the workspace and below the confirmation dialogs.
import { managerOpen, managerTab, type ManagerTab } from "../../state/manager";
import { Modal } from "../modal";
import { AgentPage } from "./AgentPage";
import { McpPage } from "./McpPage";
import { MemoryPage } from "./MemoryPage";
import { ProvidersPage } from "./ProvidersPage";
import { SessionsPage } from "./SessionsPage";
import { SkillsPage } from "./SkillsPage";
import "./manager.css";

const TABS: [ManagerTab, string][] = [
  ["sessions", "Sessões"],
  ["memory", "Memória"],
  ["mcp", "MCP"],
  ["skills", "Skills"],
  ["providers", "Provedores"],
  ["agent", "Agente e atualizações"],
];

export function Manager() {
  if (!managerOpen.value) return null;
  const tab = managerTab.value;
  const close = () => (managerOpen.value = false);
  return (
    <Modal label="Agente e extensões" onClose={close} class="settings manager" overlayClass="manager-overlay" testId="manager">
        <header class="row">
          <h2 class="grow">Agente e extensões</h2>
          <button class="icon-button" aria-label="Fechar" onClick={close} data-testid="close-manager">
            ×
          </button>
        </header>
        <nav class="tabs" role="tablist">
          {TABS.map(([id, text]) => (
            <button
              key={id}
              role="tab"
              aria-selected={tab === id}
              class={tab === id ? "tab active" : "tab"}
              data-autofocus={tab === id || undefined}
              onClick={() => (managerTab.value = id)}
              data-testid={`manager-tab-${id}`}
            >
              {text}
            </button>
          ))}
        </nav>
        <div class="settings-body">
          {tab === "sessions" && <SessionsPage />}
          {tab === "memory" && <MemoryPage />}
          {tab === "mcp" && <McpPage />}
          {tab === "skills" && <SkillsPage />}
          {tab === "providers" && <ProvidersPage />}
          {tab === "agent" && <AgentPage />}
        </div>
    </Modal>
  );
}
