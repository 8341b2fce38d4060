// Project diagnostics: each checker's run and the problems found.
// commands.test.ts checks them against the native declarations.

export interface CheckerRun {
  id: string;
  exitCode: number | null;
  timedOut: boolean;
  problems: number;
  error?: string;
}

export interface ProjectDiagnostic {
  file: string;
  line: number;
  column: number;
  severity: "error" | "warning";
  code: string | null;
  message: string;
  source: "tsc" | "cargo";
}

export interface DiagnosticsReport {
  checkers: CheckerRun[];
  diagnostics: ProjectDiagnostic[];
  truncated: boolean;
  durationMs: number;
}
