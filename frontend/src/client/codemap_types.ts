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

// What the code map's and the diagram's status share: the Node.js they run
// on and the carried engine published for them.
interface EngineStatus {
  projectPath: string;
  nodeAvailable: boolean;
  nodeVersion: string | null;
  nodeMinMajor: number;
  available: boolean;
  engineVersion: string;
  engineDir: string | null;
  skillFile: string | null;
  engineError: string | null;
  outputDir: string;
}

export interface VexilStatus extends EngineStatus {
  scriptsDir: string | null;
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

export interface DiagramStatus extends EngineStatus {
  cliPath: string | null;
  latestDiagram: string | null;
  latestDiagramUpdatedAt: number | null;
}
