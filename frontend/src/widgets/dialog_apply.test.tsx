// @vitest-environment jsdom
// A name dialog that applies its answer stays until the change is made, so
// that it goes in the same paint that shows the change; a second
// confirmation meanwhile does nothing.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it } from "vitest";
import { DialogHost, promptDialog } from "./dialogs";

const root = document.createElement("div");
document.body.append(root);
const dialog = () => root.querySelector("[data-testid=dialog]");

afterEach(() => act(() => render(null, root)));

for (const outcome of ["made", "failed"] as const) {
  it(`closes once the change is ${outcome}`, async () => {
    act(() => render(<DialogHost />, root));
    const applied: string[] = [];
    let finish: () => void = () => {};
    let answer: Promise<string | null> = Promise.resolve(null);
    act(() => {
      answer = promptDialog("Renomear sessão", "antigo", "Salvar", (value) => {
        applied.push(value);
        return new Promise<void>((resolve, reject) => (finish = outcome === "made" ? resolve : () => reject(new Error("recusado"))));
      });
    });
    const input = root.querySelector<HTMLInputElement>("[data-testid=dialog-input]")!;
    act(() => {
      input.value = "novo";
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const form = root.querySelector("form")!;
    act(() => void form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    act(() => void form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    expect(applied).toEqual(["novo"]);
    expect(dialog()).not.toBeNull();
    await act(async () => finish());
    expect(await answer).toBe("novo");
    expect(dialog()).toBeNull();
  });
}
