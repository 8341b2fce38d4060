// Pipeline programs: both scopes listed, a program file previewed and
// imported with the preview's hash, and a program removed.
import type { PipelineCommands } from "./commands";
import type { PipelineTarget } from "./pipelines_types";
import { commandsOf } from "./typed";

const call = commandsOf<PipelineCommands>();

export const pipelinesApi = {
  // Both scopes always: the user's, and the project's when one is given.
  list: (binary: string | null, projectPath: string | null) =>
    call("list_pipeline_programs", { request: { binary, scope: null, projectPath } }),
  preview: (target: PipelineTarget, sourcePath: string) => call("preview_pipeline_import", { request: { ...target, sourcePath } }),
  // The preview's hash makes the import refuse a file changed since.
  importProgram: (target: PipelineTarget, sourcePath: string, expectedSourceHash: string | null) =>
    call("import_pipeline_program", { request: { ...target, sourcePath, expectedSourceHash } }),
  remove: (target: PipelineTarget, programId: string) => call("remove_pipeline_program", { request: { ...target, programId } }),
};
