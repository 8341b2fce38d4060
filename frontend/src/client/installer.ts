// Installing the agent (with its progress events) and the application's own
// update status.
import type { InstallerCommands, InstallerEvents } from "./commands";
import { commandsOf, eventsOf } from "./typed";

const call = commandsOf<InstallerCommands>();
const none = {} as Record<string, never>;

export const installerApi = {
  installAgent: () => call("install_vund", none),
  updateStatus: () => call("get_app_update_status", none),
  checkUpdate: () => call("check_app_update", none),
  downloadUpdate: (requestId: string) => call("download_app_update", { requestId }),
  cancelUpdate: (requestId: string) => call("cancel_app_update", { requestId }),
  installUpdate: (recordId: string, when: "now" | "next-start") => call("install_app_update", { recordId, when }),
};

export const installerEvents = { on: eventsOf<InstallerEvents>() };
