// Installing the agent and the application's updates.
// commands.test.ts checks them against the native declarations.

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
