// What the hints are drawn from besides the catalog: the default project's
// folder as the window made sure of it, and whether the first screen's
// hint was put away (kept in the page's storage); and the sidebar's
// new-project form, which the first screen's hint opens too.
import { signal } from "@preact/signals";
import { persistedValue } from "../state/layout";

export const defaultFolder = signal<string | null>(null);
export const firstScreenDismissed = persistedValue("firstScreenDismissed", false);

export const newProjectFormOpen = signal(false);
