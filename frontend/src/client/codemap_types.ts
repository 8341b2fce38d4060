// The code map (Orvix) and the diagram tool.
// commands.test.ts checks them against the native declarations.

export interface VexilStale {
  commits: number;
  changedFiles: number;
}

export interface VexilHealth {
  important: number;
  worth: number;
  minor: number;
}

export interface VexilGeneration {
  running: boolean;
  startedAt: number | null;
  mode: string | null;
  phase: string | null;
}

export interface VexilStatus {
  projectPath: string;
  nodeAvailable: boolean;
  nodeVersion: string | null;
  nodeMinMajor: number;
  available: boolean;
  engineVersion: string;
  engineDir: string | null;
  skillFile: string | null;
  scriptsDir: string | null;
  engineError: string | null;
  outputDir: string;
  mapReady: boolean;
  mapUpdatedAt: number | null;
  blueprint: boolean;
  folderConflict: boolean;
  language: "en" | "pt-BR" | null;
  stale: VexilStale | null;
  health: VexilHealth | null;
  codeFiles: number;
  estimateMinutes: number;
  generation: VexilGeneration | null;
}

export interface VexilOpened {
  url: string;
  askAvailable: boolean;
  opened: boolean;
  engine: string | null;
}

export type VexilMode = "map" | "update" | "blueprint";

export type VexilLanguage = "pt-BR" | "en";

// One line of the generator as the native side forwards it: any keys the
// script wrote, with our requestId. The last of every generation is "done".
export type VexilProgress = { requestId: string; type: string; [key: string]: unknown };

export interface DiagramStatus {
  projectPath: string;
  nodeAvailable: boolean;
  nodeVersion: string | null;
  nodeMinMajor: number;
  available: boolean;
  engineVersion: string;
  engineDir: string | null;
  skillFile: string | null;
  cliPath: string | null;
  engineError: string | null;
  outputDir: string;
  latestDiagram: string | null;
  latestDiagramUpdatedAt: number | null;
}
