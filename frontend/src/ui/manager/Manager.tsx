// The manager: one overlay with a page for each of what the agent is given
// to work with, above the workspace and below the confirmation dialogs.
import { managerOpen, managerTab, type ManagerTab } from "../../state/manager";
import { Modal } from "../modal";
import { NoticePage } from "../Notices";
import { TabList } from "../TabList";
import { AgentPage } from "./AgentPage";
import { IntegrationsPage } from "./IntegrationsPage";
import { GraphifyPage } from "./GraphifyPage";
import { McpPage } from "./McpPage";
import { MemoryPage } from "./MemoryPage";
import { PipelinesPage } from "./PipelinesPage";
import { ProvidersPage } from "./ProvidersPage";
import { RoutingPage } from "./RoutingPage";
import { SessionsPage } from "./SessionsPage";
import { SkillsPage } from "./SkillsPage";
import "./manager.css";

const TABS: [ManagerTab, string][] = [
  ["sessions", "Sessões"],
  ["memory", "Memória"],
  ["mcp", "MCP"],
  ["skills", "Skills"],
  ["pipelines", "Pipelines"],
  ["providers", "Provedores"],
  ["routing", "Roteamento"],
  ["integrations", "Integrações"],
  ["graphify", "Índice de código"],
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
        <TabList
          tabs={TABS}
          selected={tab}
          onSelect={(id) => (managerTab.value = id)}
          label="Páginas do gerenciador"
          panelId="manager-page"
          class="tabs"
          tabClass="tab"
          autofocus
          testId={(id) => `manager-tab-${id}`}
        />
        <NoticePage page={`manager:${tab}`} />
        <div class="settings-body" role="tabpanel" id="manager-page" aria-labelledby={`manager-page-tab-${tab}`}>
          {tab === "sessions" && <SessionsPage />}
          {tab === "memory" && <MemoryPage />}
          {tab === "mcp" && <McpPage />}
          {tab === "skills" && <SkillsPage />}
          {tab === "pipelines" && <PipelinesPage />}
          {tab === "providers" && <ProvidersPage />}
          {tab === "routing" && <RoutingPage />}
          {tab === "integrations" && <IntegrationsPage />}
          {tab === "graphify" && <GraphifyPage />}
          {tab === "agent" && <AgentPage />}
        </div>
    </Modal>
  );
}
