// Optional integrations: RTK, uv and ai-memory. The managed installers and
// the ai-memory connection exist only on Windows; here they answer fixed
// texts, while the statuses are read in full.
// commands.test.ts checks them against the native declarations.

export interface RtkStatus {
  supported: boolean;
  wingetAvailable: boolean;
  version: string | null;
  binaryPath: string | null;
  onCurrentPath: boolean;
  vundSupported: boolean;
  vundExtensionPath: string | null;
  vundConfigured: boolean;
  vundManagedByTarvo: boolean;
  vundSetupPending: boolean;
  vundPartialRecovery: boolean;
  vundStateConflict: boolean;
}

export interface UvStatus {
  supported: boolean;
  wingetAvailable: boolean;
  version: string | null;
  binaryPath: string | null;
}

export interface AiMemoryStatus {
  supported: boolean;
  installed: boolean;
  managed: boolean;
  version: string | null;
  binaryPath: string | null;
  serverReachable: boolean;
  vundConfigured: boolean;
  vundManagedByTarvo: boolean;
  vundSetupPending: boolean;
  vundPartialRecovery: boolean;
  vundExternalConfig: boolean;
  vundStateConflict: boolean;
}

export type IntegrationKind = "rtk" | "uv" | "ai-memory";

// One line of RTK's set-up as it runs (already masked by the native side).
export interface RtkProgress {
  at: number;
  message: string;
  requestId: string;
  stage: "vund";
  status: "running";
}
