// Whether the focus is in a field the user types in: a text box, a text
// area, an editor or a terminal. What arrives on its own (an agent's
// question) never takes the focus from such a field, so that the next
// typed key goes where the user meant it.
//
//   typingIn(document.activeElement)   // true in the prompt box

const TEXT_INPUTS = new Set(["text", "search", "url", "email", "password", "tel", "number"]);

export function typingIn(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLTextAreaElement) return !element.readOnly && !element.disabled;
  if (element instanceof HTMLInputElement) return TEXT_INPUTS.has(element.type) && !element.readOnly && !element.disabled;
  // (isContentEditable, where the page has it; the attribute otherwise.)
  return element instanceof HTMLElement && (element.isContentEditable ?? element.closest("[contenteditable]:not([contenteditable=false])") !== null);
}
