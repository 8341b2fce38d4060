// In-page dialogs: a confirmation before anything is overwritten or
// deleted, and a small form for a name. One dialog at a time.
import { signal } from "@preact/signals";
import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";

interface Pending {
  title: string;
  body: ComponentChildren;
  confirm: string;
  danger: boolean;
  input: string | null;
  resolve: (value: string | null) => void;
}

const pending = signal<Pending | null>(null);

export function confirmDialog(title: string, body: ComponentChildren, confirm = "Confirmar", danger = true): Promise<boolean> {
  return new Promise((resolve) => {
    pending.value = { title, body, confirm, danger, input: null, resolve: (v) => resolve(v !== null) };
  });
}

// A dialog that only shows something, with one button to close it.
export function infoDialog(title: string, body: ComponentChildren): Promise<void> {
  return new Promise((resolve) => {
    pending.value = { title, body, confirm: "Fechar", danger: false, input: null, resolve: () => resolve() };
  });
}

export function promptDialog(title: string, initial: string, confirm = "Salvar"): Promise<string | null> {
  return new Promise((resolve) => {
    pending.value = { title, body: null, confirm, danger: false, input: initial, resolve };
  });
}

export function DialogHost() {
  const dialog = pending.value;
  const [text, setText] = useState("");
  const field = useRef<HTMLInputElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!dialog) return;
    setText(dialog.input ?? "");
    setTimeout(() => (dialog.input !== null ? field.current?.select() : button.current?.focus()), 0);
  }, [dialog]);
  if (!dialog) return null;
  const close = (value: string | null) => {
    pending.value = null;
    dialog.resolve(value);
  };
  return (
    <div class="overlay" onKeyDown={(e) => e.key === "Escape" && close(null)}>
      <form
        class="dialog"
        role="dialog"
        aria-label={dialog.title}
        onSubmit={(e) => {
          e.preventDefault();
          close(dialog.input !== null ? text : "");
        }}
      >
        <h2>{dialog.title}</h2>
        {dialog.body && <div class="dialog-body">{dialog.body}</div>}
        {dialog.input !== null && (
          <input ref={field} class="field" value={text} onInput={(e) => setText(e.currentTarget.value)} data-testid="dialog-input" />
        )}
        <div class="dialog-actions">
          {dialog.confirm !== "Fechar" && (
            <button type="button" class="button" onClick={() => close(null)}>
              Cancelar
            </button>
          )}
          <button ref={button} type="submit" class={dialog.danger ? "button danger" : "button primary"} data-testid="dialog-confirm">
            {dialog.confirm}
          </button>
        </div>
      </form>
    </div>
  );
}
