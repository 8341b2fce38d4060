// The manager: one overlay with a page for each of what the agent is given
// to work with, above the workspace and below the confirmation dialogs.
import { managerOpen, managerTab, type ManagerTab } from "../../state/manager";
import { Modal } from "../modal";
import { lazyView } from "../lazy";
import { NoticePage } from "../Notices";
import { TabList } from "../TabList";
import "./manager.css";

// Each page is loaded when first shown.
const AgentPage = lazyView(() => import("./AgentPage").then((m) => m.AgentPage));
const IntegrationsPage = lazyView(() => import("./IntegrationsPage").then((m) => m.IntegrationsPage));
const GraphifyPage = lazyView(() => import("./GraphifyPage").then((m) => m.GraphifyPage));
const McpPage = lazyView(() => import("./McpPage").then((m) => m.McpPage));
const MemoryPage = lazyView(() => import("./MemoryPage").then((m) => m.MemoryPage));
const PipelinesPage = lazyView(() => import("./PipelinesPage").then((m) => m.PipelinesPage));
const ProvidersPage = lazyView(() => import("./ProvidersPage").then((m) => m.ProvidersPage));
const RoutingPage = lazyView(() => import("./RoutingPage").then((m) => m.RoutingPage));
const SessionsPage = lazyView(() => import("./SessionsPage").then((m) => m.SessionsPage));
const SkillsPage = lazyView(() => import("./SkillsPage").then((m) => m.SkillsPage));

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
