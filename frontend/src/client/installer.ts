// Installing the agent (with its progress events) and the application's own
// update status.
import type { VundProbe } from "./types";
import { commandsOf, eventsOf } from "./typed";

export type InstallStage = "checking" | "downloading" | "verifying" | "installing" | "done";

export interface InstallProgress {
  stage: InstallStage;
  message: string;
  downloadedBytes: number | null;
  totalBytes: number | null;
}

export interface UpdateNotice {
  version: string;
  installerUrl: string;
  sha256: string;
  bytes: number | null;
  platform: string;
  releaseNotesUrl: string | null;
  developerIdSigned: boolean | null;
  notarized: boolean | null;
}

export interface UpdateStatus {
  requestId: string | null;
  phase: string;
  downloadedBytes: number;
  totalBytes: number | null;
  recordId: string | null;
  notice: UpdateNotice | null;
  scheduled: boolean;
  verified: boolean;
  error: string | null;
}

export interface InstallerCommands {
  install_vund: [Record<string, never>, VundProbe];
  get_app_update_status: [Record<string, never>, UpdateStatus];
  check_app_update: [Record<string, never>, UpdateNotice | null];
  download_app_update: [{ requestId: string }, UpdateStatus];
  cancel_app_update: [{ requestId: string }, null];
  install_app_update: [{ recordId: string; when: "now" | "next-start" }, UpdateStatus];
}

export interface InstallerEvents {
  "vund://install-progress": InstallProgress;
  "tarvo-app-update-progress": UpdateStatus;
}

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
