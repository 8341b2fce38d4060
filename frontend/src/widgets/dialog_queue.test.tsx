// @vitest-environment jsdom
// A dialog asked for while another is open waits for it: the first keeps its
// question, buttons and focus until it is answered, its caller gets that
// answer, and only then the second shows, with its own, and its answer
// reaches its own caller. A page that asks meanwhile (the code map) never
// slips its question under a click meant for the open one.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { confirmDialog, DialogHost, promptDialog } from "./dialogs";

const root = document.createElement("div");
document.body.append(root);
const byTest = (id: string) => root.querySelector<HTMLElement>(`[data-testid=${id}]`);
const title = () => root.querySelector("[data-testid=dialog] h2")?.textContent ?? null;

beforeEach(() => void vi.useFakeTimers());
afterEach(() => {
  act(() => render(null, root));
  vi.useRealTimers();
});

// Answers the open dialog one way; the focus is drawn first, as a person
// sees it.
const answers: [string, () => void, boolean][] = [
  ["confirmed", () => byTest("dialog-confirm")!.click(), true],
  ["cancelled", () => byTest("dialog-cancel")!.click(), false],
  ["closed with Esc", () => void document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })), false],
];

for (const [how, answer, expected] of answers) {
  it(`the first dialog ${how} answers its own caller, then the second shows`, async () => {
    act(() => render(<DialogHost />, root));
    const settled: string[] = [];
    let first: Promise<boolean> = Promise.resolve(false);
    let second: Promise<string | null> = Promise.resolve(null);
    act(() => {
      first = confirmDialog("Fechar sem salvar", "As alterações em a.ts serão perdidas.", "Fechar");
      void first.then(() => settled.push("first"));
    });
    act(() => void vi.runAllTimers());
    act(() => {
      second = promptDialog("Renomear", "antigo.ts");
      void second.then(() => settled.push("second"));
    });
    act(() => void vi.runAllTimers());
    // The first stays as it was, its focus on its own "Cancelar".
    expect(title()).toBe("Fechar sem salvar");
    expect(byTest("dialog-input")).toBeNull();
    expect(document.activeElement).toBe(byTest("dialog-cancel"));
    act(answer);
    expect(await first).toBe(expected);
    act(() => void vi.runAllTimers());
    expect(settled).toEqual(["first"]);
    // Then the second, with its own field and focus.
    expect(title()).toBe("Renomear");
    const input = byTest("dialog-input") as HTMLInputElement;
    expect(input.value).toBe("antigo.ts");
    expect(document.activeElement).toBe(input);
    act(() => byTest("dialog-confirm")!.click());
    expect(await second).toBe("antigo.ts");
    expect(settled).toEqual(["first", "second"]);
    expect(byTest("dialog")).toBeNull();
  });
}
