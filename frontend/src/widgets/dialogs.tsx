// In-page dialogs: a confirmation before anything is overwritten or
// deleted (the focus starts on "Cancelar", so Enter never confirms by
// accident), a small form for a name, and a choice from a list. One dialog
// at a time: one asked for while another is open waits for it to be
// answered, so that every caller gets its own answer and a click never lands
// on a question that slipped in under it.
import { signal } from "@preact/signals";
import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { Modal } from "./modal";

interface Pending {
  id: number;
  title: string;
  body: ComponentChildren;
  confirm: string;
  danger: boolean;
  input: string | null;
  // Only shows something: one button, which closes it (no "Cancelar").
  closeOnly: boolean;
  // A choice from these (value, text) pairs instead of a typed name.
  choices: [string, string][] | null;
  // Run with the confirmed name before the dialog closes: the dialog goes
  // in the same paint that shows what it changed. False: it was not made,
  // and the dialog stays.
  apply: ((value: string) => Promise<unknown>) | null;
  resolve: (value: string | null) => void;
}

// The open dialog first, then those waiting, in the order asked.
const queue = signal<Pending[]>([]);
let asked = 0;

type Asked = Omit<Pending, "id" | "resolve" | "choices" | "apply" | "closeOnly"> & { choices?: [string, string][]; apply?: Pending["apply"]; closeOnly?: boolean };

function ask(dialog: Asked): Promise<string | null> {
  return new Promise((resolve) => {
    queue.value = [...queue.value, { id: ++asked, choices: null, apply: null, closeOnly: false, ...dialog, resolve }];
  });
}

export async function confirmDialog(title: string, body: ComponentChildren, confirm = "Confirmar", danger = true): Promise<boolean> {
  return (await ask({ title, body, confirm, danger, input: null })) !== null;
}

// A dialog that only shows something, with one button to close it.
export async function infoDialog(title: string, body: ComponentChildren): Promise<void> {
  await ask({ title, body, confirm: "Fechar", danger: false, input: null, closeOnly: true });
}

// With `apply`, the confirmed name is applied while the dialog still shows,
// and the dialog closes after, unless `apply` answers false.
export function promptDialog(title: string, initial: string, confirm = "Salvar", apply?: (value: string) => Promise<unknown>): Promise<string | null> {
  return ask({ title, body: null, confirm, danger: false, input: initial, apply });
}

// One of `choices` ([value, text]), starting at `initial`; null when cancelled.
export function choiceDialog(title: string, choices: [string, string][], initial: string, confirm = "Escolher"): Promise<string | null> {
  return ask({ title, body: null, confirm, danger: false, input: initial, choices });
}

function Field({ dialog, text, setText }: { dialog: Pending; text: string; setText: (t: string) => void }) {
  if (dialog.choices) {
    return (
      <select class="field" value={text} onChange={(e) => setText(e.currentTarget.value)} aria-label={dialog.title} data-autofocus data-testid="dialog-choice">
        {dialog.choices.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
    );
  }
  return <input class="field" value={text} onInput={(e) => setText(e.currentTarget.value)} aria-label={dialog.title} data-autofocus data-testid="dialog-input" />;
}

function Dialog({ dialog }: { dialog: Pending }) {
  const [text, setText] = useState(dialog.input ?? "");
  // Confirmed and being applied: a second confirmation does nothing.
  const applying = useRef(false);
  useEffect(() => setText(dialog.input ?? ""), [dialog]);
  const close = (value: string | null) => {
    queue.value = queue.value.filter((d) => d !== dialog);
    dialog.resolve(value);
  };
  const confirmed = (value: string) => {
    const apply = dialog.apply;
    if (!apply) return close(value);
    if (applying.current) return;
    applying.current = true;
    // `apply` shows its own failure (a notice). One that answers false was
    // not made: the dialog stays, with what was typed, to be mended.
    const done = () => close(value);
    apply(value).then((made) => (made === false ? void (applying.current = false) : done()), done);
  };
  const asks = dialog.input !== null;
  // Said by the dialog itself, never read from its button's text: a
  // confirmation whose button says "Fechar" keeps its "Cancelar".
  const onlyClose = dialog.closeOnly;
  return (
    <Modal label={dialog.title} onClose={() => close(null)} class="dialog" testId="dialog">
      <form
        class="dialog-form"
        onSubmit={(e) => {
          e.preventDefault();
          confirmed(asks ? text : "");
        }}
      >
        <h2>{dialog.title}</h2>
        {dialog.body && <div class="dialog-body">{dialog.body}</div>}
        {asks && <Field dialog={dialog} text={text} setText={setText} />}
        <div class="dialog-actions">
          {!onlyClose && (
            <button type="button" class="button" onClick={() => close(null)} data-autofocus={!asks || undefined} data-testid="dialog-cancel">
              Cancelar
            </button>
          )}
          <button type="submit" class={dialog.danger ? "button danger" : "button primary"} data-autofocus={onlyClose || undefined} data-testid="dialog-confirm">
            {dialog.confirm}
          </button>
        </div>
      </form>
    </Modal>
  );
}

export function DialogHost() {
  const dialog = queue.value[0];
  // A new dialog is a new element, so that it takes the focus afresh.
  return dialog ? <Dialog key={dialog.id} dialog={dialog} /> : null;
}
