// Two versions of a file side by side (CodeMirror's merge view), in a large
// overlay: a working file against HEAD, or a file in a commit against the
// commit before it. Git's "too large" and "binary" answers are shown as such.
import { signal } from "@preact/signals";
import { useEffect, useRef } from "preact/hooks";
import { api, errorText } from "../client/api";
import type { GitShow } from "../client/git_types";
import { languageOfPath, loadEditor } from "../editor/lazy";
import { Modal } from "./modal";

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

// Why a side cannot be shown, or null when it can.
export function sideProblem(side: DiffSide): string | null {
  const show = side.show;
  if (show) {
    if (show.tooLarge) return "Grande demais para mostrar (mais de 2 MiB).";
    if (show.binary) return "Arquivo binário.";
    return null;
  }
  return side.text === undefined ? "Indisponível." : null;
}

function sideText(side: DiffSide): string {
  if (side.show) return side.show.exists ? side.show.text ?? "" : "";
  return side.text ?? "";
}

function sideNote(side: DiffSide): string {
  if (side.show && !side.show.exists) return " (não existe)";
  if (!side.show && side.text === null) return " (não existe)";
  return "";
}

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

export function DiffOverlay() {
  const request = openDiff.value;
  const host = useRef<HTMLDivElement>(null);
  const problems = request ? [sideProblem(request.a), sideProblem(request.b)] : [];
  const showable = request && !problems[0] && !problems[1];
  useEffect(() => {
    if (!request || !showable || !host.current) return;
    let view: { destroy(): void } | null = null;
    let disposed = false;
    void loadEditor().then((cm) => {
      if (disposed || !host.current) return;
      view = cm.createMerge(host.current, sideText(request.a), sideText(request.b), languageOfPath(request.path));
    });
    return () => {
      disposed = true;
      view?.destroy();
    };
  }, [request]);
  if (!request) return null;
  const close = () => (openDiff.value = null);
  return (
    <Modal label={`Diferenças de ${request.title}`} onClose={close} class="settings diff-dialog" testId="diff">
        <header class="row">
          <h2 class="grow path">{request.title}</h2>
          <button class="icon-button" aria-label="Fechar" onClick={close} data-autofocus data-testid="close-diff">
            ×
          </button>
        </header>
        <div class="row diff-labels">
          <span class="grow">
            {request.a.label}
            {sideNote(request.a)}
          </span>
          <span class="grow">
            {request.b.label}
            {sideNote(request.b)}
          </span>
        </div>
        {showable ? (
          <div class="merge-host" ref={host} />
        ) : (
          <div class="row diff-labels" data-testid="diff-problem">
            <p class="grow muted">{problems[0] ?? "—"}</p>
            <p class="grow muted">{problems[1] ?? "—"}</p>
          </div>
        )}
    </Modal>
  );
}
