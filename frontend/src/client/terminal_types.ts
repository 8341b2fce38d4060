// Terminals: an opened terminal, its output and exit events, the request.
// commands.test.ts checks them against the native declarations.

export interface OpenedTerminal {
  id: string;
  mode: "pty";
  shell: string;
  cols: number;
  rows: number;
}

export type TerminalEvent = { id: string; data: string } | { id: string; exitCode: number };

export interface TerminalRequest {
  id?: string | null;
  cwd?: string | null;
  cols?: number | null;
  rows?: number | null;
  data?: string | null;
}
