// The skills page's state: while it is on screen, the agent's skills and
// other agents' as last listed and the carried skill and pack offered per
// scope; for the window's life, an import in progress (its source, scope,
// preview and the candidates chosen). Every scope's commands act on the
// manager's project.
import { signal, type Signal } from "@preact/signals";
import { skillsApi } from "../client/skills";
import type { ExternalSkillEntry, SkillImportPreview, SkillScope, SkillTarget, VundSkillEntry } from "../client/skills_types";
import { attempt, notify } from "../state/app";
import { withChoice } from "../state/choice";
import { binary, loadOfProject, projectPath } from "../state/manager";
import { defaultSelection, importRequest, importSummary } from "./skills";

function skillTarget(scope: SkillScope): SkillTarget {
  return { binary: binary(), scope, projectPath: scope === "project" ? projectPath() : null };
}

export interface SkillsStore {
  skills: Signal<VundSkillEntry[] | null>;
  external: Signal<ExternalSkillEntry[] | null>;
  error: Signal<string | null>;
  importing: Signal<boolean>;
  // The carried pack's folder, once prepared, for the import to preview.
  packSource: Signal<string>;
  builtinScope: Signal<SkillScope>;
}

// The import panel, open or not, and what was typed in it (with its
// preview) outlive the page leaving the screen, as the manager's other
// drafts do: they are there again on return. A finished import ends them.
const importing = signal(false);
let keptImport: SkillImport | null = null;

export function newSkillsStore(): SkillsStore {
  return { skills: signal(null), external: signal(null), error: signal(null), importing, packSource: signal(""), builtinScope: signal("user") };
}

export async function loadSkills(store: SkillsStore, folder: string | null): Promise<void> {
  await loadOfProject(folder, () => skillsApi.list(binary(), folder), { into: store.skills, error: store.error });
  if (projectPath() !== folder) return;
  const external = (await attempt(() => skillsApi.listExternal(folder))) ?? null;
  if (projectPath() === folder) store.external.value = external;
}

// Answers whether the carried skill was installed or found there already.
export async function installBuiltinSkill(store: SkillsStore): Promise<boolean> {
  const result = await attempt(() => skillsApi.installBuiltinSkill(skillTarget(store.builtinScope.value)));
  if (!result) return false;
  notify("info", result.installed ? `${result.packName} instalada em ${result.skillPath}. Vale para as próximas sessões.` : `${result.packName} já estava instalada.`);
  return true;
}

// The carried pack is written out, then offered to the import's preview.
export async function offerBuiltinPack(store: SkillsStore): Promise<void> {
  const prepared = await attempt(() => skillsApi.prepareBuiltinPack());
  if (!prepared) return;
  store.importing.value = true;
  store.packSource.value = prepared.sourcePath;
}

export function importDone(store: SkillsStore): void {
  store.importing.value = false;
  store.packSource.value = "";
  keptImport = null;
}

export async function setSkillEnabled(skill: VundSkillEntry, enabled: boolean): Promise<boolean> {
  return !!(await attempt(() => skillsApi.setEnabled(skillTarget(skill.scope), skill.folderName, enabled)));
}

export async function rollbackSkill(skill: VundSkillEntry): Promise<boolean> {
  const result = await attempt(() => skillsApi.rollback(skillTarget(skill.scope), skill.folderName));
  if (!result) return false;
  notify("info", `Skill ${result.folderName} voltou à versão ${result.version ?? "anterior"}.`);
  return true;
}

export interface SkillImport {
  source: Signal<string>;
  scope: Signal<SkillScope>;
  preview: Signal<SkillImportPreview | null>;
  chosen: Signal<Set<string>>;
  busy: Signal<boolean>;
  // Where the preview shown was made for: its import goes there.
  previewedFor: SkillTarget | null;
}

export function newSkillImport(source: string): SkillImport {
  return { source: signal(source), scope: signal(projectPath() ? "project" : "user"), preview: signal(null), chosen: signal(new Set()), busy: signal(false), previewedFor: null };
}

// The import the panel shows: the one kept, or a new one from `source`.
export function skillImport(source: string): SkillImport {
  return (keptImport ??= newSkillImport(source));
}

// The candidates that can be imported start chosen.
export async function previewImport(imp: SkillImport): Promise<void> {
  imp.preview.value = null;
  imp.busy.value = true;
  const previewedFor = skillTarget(imp.scope.value);
  const answer = await attempt(() => skillsApi.preview(previewedFor, imp.source.value), "skill-import");
  imp.busy.value = false;
  if (!answer) return;
  imp.preview.value = answer;
  imp.previewedFor = previewedFor;
  imp.chosen.value = defaultSelection(answer);
}

export function chooseCandidate(imp: SkillImport, folderName: string, on: boolean): void {
  imp.chosen.value = withChoice(imp.chosen.value, folderName, on);
}

// Imports where the preview was made for; answers whether the import ran.
export async function runImport(imp: SkillImport): Promise<boolean> {
  const preview = imp.preview.value;
  const into = imp.previewedFor;
  if (!preview || !into) return false;
  imp.busy.value = true;
  const result = await attempt(() => skillsApi.importSkills(importRequest(preview, imp.chosen.value, into)), "skill-import");
  imp.busy.value = false;
  if (!result) return false;
  notify("info", importSummary(result));
  imp.preview.value = null;
  return true;
}
