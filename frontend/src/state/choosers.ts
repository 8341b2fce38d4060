// The desktop's file and folder choosers, for the forms that take a path:
// each answers the path chosen, or null when the user cancelled; an error
// becomes a notice (and undefined).
import { api } from "../client/api";
import { attempt } from "./app";

export const chooseFolder = (title: string) => attempt(() => api.chooseFolder(title));
export const chooseFile = (title: string) => attempt(() => api.chooseFile(title));
export const chooseSaveFile = (title: string, name: string) => attempt(() => api.chooseSaveFile(title, name));
