// Overlays and dialogs: each takes the focus when it opens (its
// [data-autofocus] element, else its first control), keeps Tab inside, closes
// on Esc and gives the focus back to where it was. Notices show inside the
// topmost one, in its flow, so they never cover its actions, and stay while
// it is open, so they never move them.
//
//   <Modal label="Configurações" onClose={close} class="settings" testId="settings">…</Modal>
import { computed, signal } from "@preact/signals";
import type { ComponentChildren, RefObject } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { holdNotices, noticeMark } from "../state/app";
import { NoticeStack } from "./Notices";

const open = signal<number[]>([]);
let nextId = 1;

export const topModal = computed(() => open.value[open.value.length - 1] ?? null);
export const anyModal = computed(() => open.value.length > 0);

const FOCUSABLE = "button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((e) => e.offsetParent !== null || e === document.activeElement);
}

function focusFirst(root: HTMLElement): void {
  const chosen = root.querySelector<HTMLElement>("[data-autofocus]") ?? focusables(root)[0] ?? root;
  chosen.focus();
  if (chosen instanceof HTMLInputElement) chosen.select();
}

function trapTab(root: HTMLElement, e: KeyboardEvent): void {
  const list = focusables(root);
  if (list.length === 0) return e.preventDefault();
  const at = list.indexOf(document.activeElement as HTMLElement);
  if (at < 0 || (!e.shiftKey && at === list.length - 1) || (e.shiftKey && at === 0)) {
    e.preventDefault();
    list[e.shiftKey ? list.length - 1 : 0].focus();
  }
}

// Registers an open modal for its element's life; answers its id.
export function useModal(root: RefObject<HTMLElement>, onClose: () => void): number {
  const [id] = useState(() => nextId++);
  const close = useRef(onClose);
  close.current = onClose;
  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    open.value = [...open.value, id];
    holdNotices(true);
    const el = root.current;
    const first = setTimeout(() => el && !el.contains(document.activeElement) && focusFirst(el), 0);
    const onKey = (e: KeyboardEvent) => {
      if (topModal.value !== id || !el) return;
      if (e.key === "Escape" && !e.defaultPrevented) {
        e.preventDefault();
        close.current();
      } else if (e.key === "Tab") trapTab(el, e);
    };
    // A focus that lands outside (a click on the page behind) comes back.
    const onFocus = (e: FocusEvent) => {
      if (topModal.value === id && el && e.target instanceof Node && !el.contains(e.target) && !(e.target as Element).closest?.(".notices")) focusFirst(el);
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("focusin", onFocus);
    return () => {
      clearTimeout(first);
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("focusin", onFocus);
      open.value = open.value.filter((m) => m !== id);
      if (open.value.length === 0) holdNotices(false);
      if (before && before.isConnected) before.focus();
    };
  }, []);
  return id;
}

interface Props {
  label: string;
  onClose: () => void;
  class: string;
  testId?: string;
  overlayClass?: string;
  children: ComponentChildren;
}

export function Modal({ label, onClose, class: className, testId, overlayClass, children }: Props) {
  const root = useRef<HTMLDivElement>(null);
  const id = useModal(root, onClose);
  const [since] = useState(noticeMark);
  return (
    <div class={overlayClass ? `overlay ${overlayClass}` : "overlay"}>
      <div ref={root} class={className} role="dialog" aria-modal="true" aria-label={label} data-testid={testId} tabIndex={-1}>
        {topModal.value === id && <NoticeStack inline since={since} />}
        {children}
      </div>
    </div>
  );
}
