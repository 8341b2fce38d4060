// The agent's skills: listing and enabling per scope, other agents' skills,
// import from a folder, a skill or a pack (preview, then import or update),
// rollback, and the skill and pack that the application carries.
import type { SkillCommands } from "./commands";
import type { ImportSkillsRequest, SkillTarget } from "./skills_types";
import { commandsOf } from "./typed";

const call = commandsOf<SkillCommands>();

// The folder that the carried development skill is installed under.
export const BUILTIN_SKILL_FOLDER = "tarvo-development-quality";
// The id of the pack that the application carries.
export const BUILTIN_PACK_ID = "hadro-dev-team-quality";

export const skillsApi = {
  list: (binary: string | null, projectPath: string | null) => call("list_vund_skills", { request: { binary, projectPath } }),
  listExternal: (projectPath: string | null) => call("list_external_skills", { request: { binary: null, projectPath } }),
  setEnabled: (target: SkillTarget, folderName: string, enabled: boolean) =>
    call("set_vund_skill_enabled", { request: { ...target, folderName, enabled } }),
  preview: (target: SkillTarget, sourcePath: string) => call("preview_skill_import", { request: { ...target, sourcePath } }),
  importSkills: (request: ImportSkillsRequest) => call("import_skills", { request }),
  rollback: (target: SkillTarget, folderName: string) => call("rollback_vund_skill", { request: { ...target, folderName } }),
  installBuiltinSkill: (target: SkillTarget) => call("install_builtin_development_skill", { request: target }),
  prepareBuiltinPack: () => call("prepare_builtin_hadro_skill_pack", {} as Record<string, never>),
};
