// @vitest-environment jsdom
// A confirmation keeps its "Cancelar" and starts with the focus on it,
// whatever its confirming button says ("Fechar" among them), so that Enter
// never confirms by accident; only a dialog that merely shows something
// has a lone "Fechar".
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { confirmDialog, DialogHost, infoDialog } from "./dialogs";

const root = document.createElement("div");
document.body.append(root);
const byTest = (id: string) => root.querySelector<HTMLElement>(`[data-testid=${id}]`);

beforeEach(() => void vi.useFakeTimers());
afterEach(() => {
  act(() => render(null, root));
  vi.useRealTimers();
});

const cases = [
  { name: "a confirmation labelled Fechar", open: () => confirmDialog("Fechar sem salvar", "As alterações serão perdidas.", "Fechar"), cancel: true },
  { name: "a confirmation labelled Excluir", open: () => confirmDialog("Excluir sessão", "A sessão será removida.", "Excluir"), cancel: true },
  { name: "an information", open: () => infoDialog("Resumo", "texto"), cancel: false },
];

for (const c of cases) {
  it(`${c.name} focuses ${c.cancel ? "Cancelar" : "Fechar"} first`, async () => {
    act(() => render(<DialogHost />, root));
    let answer: Promise<unknown> = Promise.resolve();
    act(() => void (answer = c.open()));
    // The dialog takes the focus once it is drawn.
    act(() => void vi.runAllTimers());
    const cancel = byTest("dialog-cancel");
    expect(cancel !== null).toBe(c.cancel);
    expect(document.activeElement).toBe(c.cancel ? cancel : byTest("dialog-confirm"));
    act(() => (c.cancel ? cancel! : byTest("dialog-confirm")!).click());
    expect(await answer).toBe(c.cancel ? false : undefined);
  });
}
