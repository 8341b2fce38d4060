// Copies text to the desktop's clipboard: the asynchronous clipboard where
// the page may use it, else a selected text area and the copy command (the
// window's private scheme may not count as a secure origin).
export async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // Fall through to the copy command.
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  const focused = document.activeElement as HTMLElement | null;
  area.select();
  let copied = false;
  try {
    copied = document.execCommand("copy");
  } catch {
    copied = false;
  }
  area.remove();
  focused?.focus();
  return copied;
}

// The "Copiar" button of a rendered code block (see markdown.ts): one
// handler on the Markdown's container serves all of its blocks.
export function copyFromCodeBlock(event: MouseEvent): void {
  const button = (event.target as Element | null)?.closest?.(".code-copy");
  if (!(button instanceof HTMLElement)) return;
  const code = button.closest(".code-block")?.querySelector("pre")?.textContent ?? "";
  void copyText(code).then((ok) => {
    button.textContent = ok ? "Copiado" : "Não copiou";
    setTimeout(() => (button.textContent = "Copiar"), 1500);
  });
}
