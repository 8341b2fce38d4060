// The code map (Orvix) and the diagram tool: the map's status, its local
// server, the background generation with its progress events, and the
// newest diagram.
import type { CodeMapCommands, CodeMapEvents } from "./commands";
import type { VexilLanguage, VexilMode } from "./codemap_types";
import { binaryArg, commandsOf, eventsOf } from "./typed";

const call = commandsOf<CodeMapCommands>();

export const codeMapEvents = { on: eventsOf<CodeMapEvents>() };

export const codeMapApi = {
  status: (projectPath: string) => call("get_vexil_status", { projectPath }),
  open: (projectPath: string, binary: string | null, external = false) =>
    call("open_vexil", { projectPath, binary: binaryArg(binary), external }),
  stop: (projectPath: string) => call("stop_vexil", { projectPath }),
  generate: (request: { projectPath: string; mode: VexilMode; language: VexilLanguage; prompt: string; requestId: string; binary: string | null }) =>
    call("start_vexil_generation", { ...request, binary: binaryArg(request.binary) }),
  cancel: (requestId: string) => call("cancel_vexil_generation", { requestId }),
  diagramStatus: (projectPath: string) => call("get_diagram_status", { projectPath }),
};
