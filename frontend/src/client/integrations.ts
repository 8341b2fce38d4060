// The optional integrations: RTK (status, connect and disconnect to the
// agent with live progress and cancel), uv and ai-memory (statuses; their
// managed installers answer fixed texts on this platform).
import type { IntegrationCommands, IntegrationEvents } from "./commands";
import type { IntegrationKind } from "./integrations_types";
import { commandsOf, eventsOf } from "./typed";

const call = commandsOf<IntegrationCommands>();
const none = {} as Record<string, never>;

export const integrationsApi = {
  rtkStatus: () => call("get_rtk_status", none),
  installRtk: (requestId: string, update: boolean) => call("install_rtk", { requestId, update }),
  connectRtk: (requestId: string) => call("configure_rtk_for_vund", { requestId }),
  disconnectRtk: (requestId: string) => call("disconnect_rtk_from_vund", { requestId }),
  cancelRtk: (requestId: string) => call("cancel_rtk_install", { requestId }),
  uvStatus: () => call("get_uv_status", none),
  installUv: (requestId: string, update: boolean) => call("install_uv", { requestId, update }),
  cancelUv: (requestId: string) => call("cancel_uv_install", { requestId }),
  aiMemoryStatus: () => call("get_ai_memory_status", none),
  setupAiMemory: (requestId: string) => call("setup_ai_memory_for_vund", { requestId }),
  updateAiMemory: (requestId: string) => call("update_ai_memory_for_vund", { requestId }),
  disconnectAiMemory: (requestId: string) => call("disconnect_ai_memory_from_vund", { requestId }),
  cancel: (kind: IntegrationKind, requestId: string) => call("cancel_optional_integration", { requestId, kind }),
};

export const integrationEvents = { on: eventsOf<IntegrationEvents>() };
