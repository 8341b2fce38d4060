// The project's saved prompt templates (.tarvo/commands.json): the list,
// inserting one into the prompt (its arguments asked in a small form), and
// editing the whole document as JSON.
import { signal, useSignal } from "@preact/signals";
import { useEffect, useRef } from "preact/hooks";
import { errorText } from "../client/api";
import type { ProjectCommandsDocument, PromptTemplate } from "../client/project_commands_types";
import { loadEditor } from "../editor/lazy";
import type { EditorView } from "../editor/codemirror";
import { selectedSessionId } from "../state/app";
import { chatFor } from "../state/chat";
import { currentProject } from "../state/workspace";
import { expandTemplate, firstProblem, initialValues, templateSummary } from "../templates/expand";
import { editedText, keepEditedText, loadTemplates, saveTemplates, startEditing } from "../templates/store";
import { Modal } from "../widgets/modal";

const filling = signal<PromptTemplate | null>(null);

export function insertIntoPrompt(text: string): void {
  const id = selectedSessionId.value;
  if (!id) return;
  const chat = chatFor(id);
  chat.draft.value = chat.draft.value.trim() ? `${chat.draft.value.trimEnd()}\n\n${text}` : text;
  setTimeout(() => document.getElementById("prompt")?.focus(), 0);
}

export function useTemplate(t: PromptTemplate): void {
  if (t.args.length === 0) insertIntoPrompt(expandTemplate(t.template, t.args, {}));
  else filling.value = t;
}

export function TemplateForm() {
  const t = filling.value;
  return t ? <TemplateFields key={t.name} t={t} /> : null;
}

// One template's fields, their first values set as the form is made: an
// effect after the first paint would wipe what was typed meanwhile.
function TemplateFields({ t }: { t: PromptTemplate }) {
  const values = useSignal<Record<string, string>>(initialValues(t.args));
  const problem = useSignal<string | null>(null);
  const close = () => (filling.value = null);
  return (
    <Modal label={`Template ${t.name}`} onClose={close} class="dialog">
      <form
        class="dialog-form"
        data-testid="template-form"
        onSubmit={(e) => {
          e.preventDefault();
          const found = firstProblem(t.args, values.value);
          if (found) return void (problem.value = found);
          insertIntoPrompt(expandTemplate(t.template, t.args, values.value));
          close();
        }}
      >
        <h2>/{t.name}</h2>
        {t.description && <p class="muted">{t.description}</p>}
        {t.args.map((a) => (
          <label key={a.name}>
            {a.label}
            {a.required ? " *" : ""}
            {a.type === "choice" ? (
              <select class="field" value={values.value[a.name] ?? ""} onChange={(e) => (values.value = { ...values.value, [a.name]: e.currentTarget.value })}>
                {(a.options ?? []).map((o) => (
                  <option key={o} value={o}>
                    {o}
                  </option>
                ))}
              </select>
            ) : (
              <input
                class="field"
                inputMode={a.type === "number" ? "decimal" : undefined}
                value={values.value[a.name] ?? ""}
                onInput={(e) => (values.value = { ...values.value, [a.name]: e.currentTarget.value })}
                data-testid={`template-arg-${a.name}`}
              />
            )}
          </label>
        ))}
        {problem.value && <p class="error-text">{problem.value}</p>}
        <div class="dialog-actions">
          <button type="button" class="button" onClick={close}>
            Cancelar
          </button>
          <button type="submit" class="button primary" data-testid="template-insert">
            Inserir no prompt
          </button>
        </div>
      </form>
    </Modal>
  );
}

function DocumentEditor({ root, document: doc, onSaved, onCancel }: { root: string; document: ProjectCommandsDocument; onSaved: (d: ProjectCommandsDocument) => void; onCancel: () => void }) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const failure = useSignal<string | null>(null);
  useEffect(() => {
    startEditing(root, doc);
    let disposed = false;
    void loadEditor().then((cm) => {
      if (disposed || !host.current) return;
      view.current = cm.createEditor({
        parent: host.current,
        text: editedText(root) ?? JSON.stringify({ version: 1, commands: doc.commands }, null, 2),
        language: "json",
        onChange: (text) => keepEditedText(root, text),
      });
    });
    return () => {
      disposed = true;
      view.current?.destroy();
    };
  }, []);
  const save = async () => {
    let value: unknown;
    try {
      value = JSON.parse(view.current?.state.doc.toString() ?? "");
    } catch (error) {
      return void (failure.value = `JSON inválido: ${errorText(error)}`);
    }
    // The text is valid now: what the save answers is its own notice.
    failure.value = null;
    const sent = view.current?.state.doc.toString() ?? "";
    const saved = await saveTemplates(root, value, doc);
    if (!saved) return;
    // What was typed while the save ran stays in the editor.
    if ((view.current?.state.doc.toString() ?? sent) !== sent) return;
    keepEditedText(root, null);
    onSaved(saved);
  };
  return (
    <div class="template-editor" data-testid="templates-editor">
      <p class="muted small">
        Cada template tem <code>name</code>, <code>description</code>, <code>template</code> (com {"{{argumento}}"}) e <code>args</code> (<code>name</code>, <code>label</code>, <code>type</code>: text, number ou choice, <code>required</code>, <code>options</code>, <code>default</code>).
      </p>
      <div class="editor-host small-editor" ref={host} />
      {failure.value && <p class="error-text">{failure.value}</p>}
      <div class="row end">
        <button
          class="button"
          onClick={() => {
            keepEditedText(root, null);
            onCancel();
          }}
        >
          Cancelar
        </button>
        <button class="button primary" onClick={() => void save()} data-testid="templates-save">
          Salvar templates
        </button>
      </div>
    </div>
  );
}

export function TemplatesPanel() {
  const project = currentProject.value;
  const doc = useSignal<ProjectCommandsDocument | null>(null);
  const failure = useSignal<string | null>(null);
  const editing = useSignal(false);
  const root = project?.folderPath ?? null;
  useEffect(() => {
    doc.value = null;
    // A document left unsaved is shown as it was being edited.
    editing.value = !!root && editedText(root) !== null;
    if (root) void loadTemplates(root, doc, failure);
  }, [root]);
  if (!root) return <section class="panel-body"><p class="muted">Abra uma sessão.</p></section>;
  const d = doc.value;
  return (
    <section class="panel-body" data-testid="templates-panel">
      <div class="row">
        <h3 class="grow">Templates de prompt</h3>
        {d && !editing.value && (
          <button class="button" onClick={() => (editing.value = true)} data-testid="templates-edit">
            Editar
          </button>
        )}
      </div>
      {failure.value && <p class="error-text">{failure.value}</p>}
      {d && editing.value && (
        <DocumentEditor
          root={root}
          document={d}
          onSaved={(saved) => {
            doc.value = saved;
            editing.value = false;
          }}
          onCancel={() => (editing.value = false)}
        />
      )}
      {d && !editing.value && d.commands.length === 0 && (
        <div>
          <p class="muted">{d.exists ? "Nenhum template salvo em .tarvo/commands.json." : "Este projeto ainda não tem .tarvo/commands.json."}</p>
          <button
            class="button"
            onClick={async () => {
              const saved = await saveTemplates(root, null, d);
              if (saved) doc.value = saved;
            }}
            data-testid="templates-sample"
          >
            Criar um template de exemplo
          </button>
        </div>
      )}
      {d && !editing.value && (
        <ul class="templates">
          {d.commands.map((t) => (
            <li key={t.name} class="template" data-testid="template" data-name={t.name}>
              <div class="grow">
                <strong>/{t.name}</strong>
                <span class="muted small"> {templateSummary(t)}</span>
              </div>
              <button class="button" onClick={() => useTemplate(t)} disabled={!selectedSessionId.value} data-testid="template-use">
                Inserir
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
