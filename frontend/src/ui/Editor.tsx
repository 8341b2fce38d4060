// The centre's tabs (the conversation and the open files) and the file
// view: an editor for text and Markdown (saved with Ctrl+S, after a warning
// when the file changed on disk since it was opened), a picture for images,
// and the first bytes of anything else.
import { useSignal, type Signal } from "@preact/signals";
import { useEffect, useRef, useState } from "preact/hooks";
import { errorText } from "../client/api";
import type { ProjectFileData } from "../client/files_types";
import { loadEditor } from "../editor/lazy";
import type { EditorView } from "../editor/codemirror";
import { openWithApp, readOpenFile, saveOverBaseline } from "../files/store";
import { baseName, formatSize } from "../files/tree";
import { decodeBase64 } from "../history/reader";
import { centerTab, closeFile, markDirty, openFiles, type OpenFile } from "../state/workspace";
import { confirmDialog } from "../widgets/dialogs";
import { loadedFormatter, whenFormatter } from "./formatter";

const IMAGE_TYPE: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  svg: "image/svg+xml",
  webp: "image/webp",
  bmp: "image/bmp",
  ico: "image/x-icon",
  avif: "image/avif",
};

export function CenterTabs() {
  const files = openFiles.value;
  if (files.length === 0) return null;
  const close = async (file: OpenFile) => {
    if (file.dirty && !(await confirmDialog("Fechar sem salvar", `As alterações em ${file.path} serão perdidas.`, "Fechar"))) return;
    closeFile(file.key);
  };
  return (
    <nav class="center-tabs" data-testid="center-tabs">
      <button class={centerTab.value === "chat" ? "center-tab active" : "center-tab"} onClick={() => (centerTab.value = "chat")} data-testid="tab-chat">
        Conversa
      </button>
      {files.map((f) => (
        <span key={f.key} class={centerTab.value === f.key ? "center-tab active" : "center-tab"} title={f.path}>
          <button class="link" onClick={() => (centerTab.value = f.key)} data-testid="file-tab">
            {baseName(f.path)}
            {f.dirty ? " •" : ""}
          </button>
          <button class="icon-button" aria-label={`Fechar ${f.path}`} onClick={() => void close(f)}>
            ×
          </button>
        </span>
      ))}
    </nav>
  );
}

function hexDump(bytes: Uint8Array): string {
  const lines: string[] = [];
  for (let i = 0; i < bytes.length; i += 16) {
    const row = bytes.subarray(i, i + 16);
    const hex = [...row].map((b) => b.toString(16).padStart(2, "0")).join(" ");
    const text = [...row].map((b) => (b >= 32 && b < 127 ? String.fromCharCode(b) : ".")).join("");
    lines.push(`${i.toString(16).padStart(8, "0")}  ${hex.padEnd(47)}  ${text}`);
  }
  return lines.join("\n");
}

// Writes the editor's text, after a warning when the file changed on disk
// since it was read; answers whether it was written.
function writeChecked(file: OpenFile, text: string, baseline: string): Promise<boolean> {
  return saveOverBaseline(file.root, file.path, text, baseline, () =>
    confirmDialog(
      "O arquivo mudou no disco",
      `${file.path} foi alterado fora do editor depois de aberto. Salvar substitui essa versão pela sua.`,
      "Substituir",
    ),
  );
}

function FileBar({ file, data, size, preview, saving, onSave }: { file: OpenFile; data: ProjectFileData; size: number | null; preview: Signal<boolean>; saving: boolean; onSave: () => void }) {
  return (
    <div class="file-bar row">
      <span class="grow muted small path" data-testid="file-bar-info">
        {file.path} · {data.language ?? "texto"} · {formatSize(size)}
      </span>
      {data.kind === "markdown" && (
        <button class={preview.value ? "button active" : "button"} onClick={() => (preview.value = !preview.value)}>
          Prévia
        </button>
      )}
      <button class="button primary" disabled={saving} onClick={onSave} data-testid="editor-save">
        Salvar
      </button>
    </div>
  );
}

function TextEditor({ file, data }: { file: OpenFile; data: ProjectFileData }) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const baseline = useRef(data.text ?? "");
  const current = useRef(data.text ?? "");
  const preview = useSignal(false);
  const saving = useSignal(false);
  const failed = useSignal<string | null>(null);
  // The size on disk: the file's as read, then what each save wrote.
  const size = useSignal(data.size);

  const save = async () => {
    if (saving.value) return;
    saving.value = true;
    const text = current.current;
    if (await writeChecked(file, text, baseline.current)) {
      baseline.current = text;
      size.value = new TextEncoder().encode(text).length;
      markDirty(file.key, current.current !== text);
    }
    saving.value = false;
  };
  const saveRef = useRef(save);
  saveRef.current = save;

  useEffect(() => {
    let disposed = false;
    void loadEditor()
      .then((cm) => {
        if (disposed || !host.current) return;
        view.current = cm.createEditor({
          parent: host.current,
          text: current.current,
          language: data.language,
          onChange: (text) => {
            current.current = text;
            markDirty(file.key, text !== baseline.current);
          },
          onSave: () => void saveRef.current(),
        });
        if (file.line) cm.goTo(view.current, file.line, file.column ?? 1);
      })
      .catch((error) => (failed.value = errorText(error)));
    return () => {
      disposed = true;
      view.current?.destroy();
      view.current = null;
    };
  }, []);
  useEffect(() => {
    if (!file.line || !view.current) return;
    void loadEditor().then((cm) => view.current && cm.goTo(view.current, file.line!, file.column ?? 1));
  }, [file.line, file.column]);

  return (
    <div class="file-view" data-testid="editor" data-path={file.path}>
      <FileBar file={file} data={data} size={size.value} preview={preview} saving={saving.value} onSave={() => void save()} />
      {failed.value && <p class="error-text">{failed.value}</p>}
      <div class="editor-host" ref={host} style={{ display: preview.value ? "none" : undefined }} />
      {preview.value && <MarkdownPreview text={current.current} />}
    </div>
  );
}

// A Markdown file as the chat would show it, once the formatter is loaded.
function MarkdownPreview({ text }: { text: string }) {
  const [, setLoaded] = useState(false);
  useEffect(() => whenFormatter(() => setLoaded(true)), []);
  const formatter = loadedFormatter();
  if (!formatter) return <p class="muted file-preview">Carregando…</p>;
  return <div class="markdown file-preview" dangerouslySetInnerHTML={{ __html: formatter.renderMarkdown(text) }} />;
}

function BinaryView({ file, data }: { file: OpenFile; data: ProjectFileData }) {
  const extension = (data.name.split(".").pop() ?? "").toLowerCase();
  const bytes = data.content_base64 ? decodeBase64(data.content_base64.slice(0, 4096 * 4 / 3 + 4)) : new Uint8Array();
  return (
    <div class="file-view" data-testid="file-preview" data-path={file.path}>
      <div class="file-bar row">
        <span class="grow muted small path">
          {file.path} · {data.kind} · {formatSize(data.size)}
        </span>
        <button class="button" onClick={() => void openWithApp(file.root, file.path)}>
          Abrir com o aplicativo
        </button>
      </div>
      <div class="file-preview">
        {data.kind === "image" && IMAGE_TYPE[extension] ? (
          <img class="image-preview" alt={data.name} src={`data:${IMAGE_TYPE[extension]};base64,${data.content_base64}`} />
        ) : (
          <>
            <p class="muted">Arquivo binário. Os primeiros {Math.min(bytes.length, 4096)} bytes:</p>
            <pre class="code hex">{hexDump(bytes.subarray(0, 4096))}</pre>
          </>
        )}
      </div>
    </div>
  );
}

export function FileView({ file }: { file: OpenFile }) {
  const data = useSignal<ProjectFileData | null>(null);
  const error = useSignal<string | null>(null);
  useEffect(() => void readOpenFile(file.root, file.path, data, error), [file.key]);
  if (error.value)
    return (
      <div class="file-view" data-testid="file-error">
        <p class="error-text">{error.value}</p>
      </div>
    );
  if (!data.value) return <div class="file-view muted">Carregando {file.path}…</div>;
  return data.value.text !== null ? <TextEditor file={file} data={data.value} /> : <BinaryView file={file} data={data.value} />;
}
