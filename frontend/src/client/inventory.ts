// Sessions from elsewhere: importing the agent's session files into the
// catalog and the read-only inventory of every source's sessions.
import type { InventoryCommands } from "./commands";
import type { InventoryRoots } from "./inventory_types";
import { commandsOf } from "./typed";

const call = commandsOf<InventoryCommands>();

export const inventoryApi = {
  importSessions: (projectId: string, extraRoots: string[] = []) => call("import_vund_sessions", { projectId, extraRoots }),
  syncAllSessions: (extraRoots: string[] = []) => call("sync_all_vund_sessions", { extraRoots }),
  projectInventory: (roots: InventoryRoots | null) => call("get_project_inventory", { roots }),
};
