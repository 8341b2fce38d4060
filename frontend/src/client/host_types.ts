// What the native side says of the host it runs in (get_host_capabilities).
// commands.test.ts checks them against the native declarations.

export interface HostCapabilities {
  host: string;
  contractVersion: number;
  appVersion: string;
  platform: string;
}
