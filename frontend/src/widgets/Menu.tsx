// A button that opens a short list of actions, as a menu: the list takes the
// focus on its first action, arrows (and Home, End) move through it, Enter
// runs the focused action, Esc or Tab closes it and gives the focus back to
// the button; a click elsewhere closes it too.
import { useSignal } from "@preact/signals";
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";

// Text, action and, optionally, the item's test id.
export type MenuAction = [string, () => void, string?];

interface Props {
  label: string;
  items: MenuAction[];
  testId?: string;
  // The button's face ("⋯" by default).
  children?: ComponentChildren;
  buttonClass?: string;
  // Open from the start (a menu mounted by the click that opens it).
  opened?: boolean;
}

function moveFocus(list: HTMLElement, step: number | "first" | "last"): void {
  const items = [...list.querySelectorAll<HTMLElement>("[role=menuitem]")];
  if (items.length === 0) return;
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next = step === "first" ? 0 : step === "last" ? items.length - 1 : (at + step + items.length) % items.length;
  items[next].focus();
}

export function Menu({ label, items, testId, children, buttonClass = "icon-button", opened = false }: Props) {
  const open = useSignal(opened);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const close = (refocus: boolean) => {
    open.value = false;
    if (refocus) button.current?.focus();
  };
  useEffect(() => {
    if (!open.value) return;
    if (list.current) moveFocus(list.current, "first");
    const outside = (e: PointerEvent) => {
      if (!list.current?.contains(e.target as Node) && !button.current?.contains(e.target as Node)) close(false);
    };
    window.addEventListener("pointerdown", outside, true);
    return () => window.removeEventListener("pointerdown", outside, true);
  }, [open.value]);
  const onKey = (e: KeyboardEvent) => {
    const moves: Record<string, number | "first" | "last"> = { ArrowDown: 1, ArrowUp: -1, Home: "first", End: "last" };
    if (e.key in moves && list.current) {
      e.preventDefault();
      moveFocus(list.current, moves[e.key]);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close(true);
    } else if (e.key === "Tab") close(false);
  };
  return (
    <div class="menu">
      <button
        ref={button}
        class={buttonClass}
        title={label}
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={open.value}
        data-testid={testId}
        onClick={(e) => {
          e.stopPropagation();
          open.value = !open.value;
        }}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" && !open.value) {
            e.preventDefault();
            open.value = true;
          }
        }}
      >
        {children ?? "⋯"}
      </button>
      {open.value && (
        <div class="menu-items" role="menu" aria-label={label} ref={list} onKeyDown={onKey}>
          {items.map(([text, run, testId]) => (
            <button
              key={text}
              role="menuitem"
              tabIndex={-1}
              class="menu-item"
              data-testid={testId}
              onClick={(e) => {
                e.stopPropagation();
                close(true);
                run();
              }}
            >
              {text}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
