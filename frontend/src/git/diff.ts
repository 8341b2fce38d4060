// The two versions of a file that the diff overlay shows: a working file
// against HEAD, or a file in a commit against the commit before it, read
// from git; `showWorkingDiff` and `showCommitDiff` open the overlay (an
// error becomes a notice).
import { signal } from "@preact/signals";
import { api, errorText } from "../client/api";
import type { GitShow } from "../client/git_types";
import { attempt } from "../state/app";

export interface DiffSide {
  label: string;
  // A version from git, or the working file's text (null: it does not exist).
  show?: GitShow;
  text?: string | null;
}

export interface DiffRequest {
  title: string;
  path: string;
  a: DiffSide;
  b: DiffSide;
}

export const openDiff = signal<DiffRequest | null>(null);

// A working file against HEAD: `root` is the repository's top folder.
export async function diffWorkingFile(root: string, path: string): Promise<DiffRequest> {
  const [head, working] = await Promise.all([
    api.gitShow(root, "HEAD", path),
    api.readFile(root, path).then(
      (d) => (d.text !== null ? d.text : undefined),
      (e) => (errorText(e) === "O arquivo ou pasta não existe mais." ? null : undefined),
    ),
  ]);
  return { title: path, path, a: { label: "HEAD", show: head }, b: { label: "Cópia de trabalho", text: working } };
}

export async function diffInCommit(root: string, sha: string, shortSha: string, path: string): Promise<DiffRequest> {
  const [before, after] = await Promise.all([api.gitShow(root, `${sha}^`, path), api.gitShow(root, sha, path)]);
  return { title: `${shortSha}: ${path}`, path, a: { label: `${shortSha}^`, show: before }, b: { label: shortSha, show: after } };
}

export async function showWorkingDiff(root: string, path: string): Promise<void> {
  const diff = await attempt(() => diffWorkingFile(root, path));
  if (diff) openDiff.value = diff;
}

export async function showCommitDiff(root: string, sha: string, shortSha: string, path: string): Promise<void> {
  const diff = await attempt(() => diffInCommit(root, sha, shortSha, path));
  if (diff) openDiff.value = diff;
}
