// What the hints are drawn from besides the catalog: the default project's
// folder as the window made sure of it, and whether the first screen's
// hint was put away (kept in the page's storage); and the sidebar's
// new-project form, which the first screen's hint opens too, with what is
// typed in it.
import { signal } from "@preact/signals";
import { persistedValue } from "../state/layout";
import { flag } from "../state/stored";

export const defaultFolder = signal<string | null>(null);
export const firstScreenDismissed = persistedValue("firstScreenDismissed", false, flag);

export const newProjectFormOpen = signal(false);
// What is typed in the form, kept until it closes: the sidebar that holds it
// is drawn anew when the window crosses into the narrow layout, and when the
// drawer that holds it there closes.
export const newProjectDraft = { name: signal(""), folder: signal(""), create: signal(false) };

export function closeNewProjectForm(): void {
  newProjectFormOpen.value = false;
  newProjectDraft.name.value = "";
  newProjectDraft.folder.value = "";
  newProjectDraft.create.value = false;
}
