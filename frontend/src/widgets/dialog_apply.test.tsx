// @vitest-environment jsdom
// A name dialog that applies its answer stays until the change is made, so
// that it goes in the same paint that shows the change; a second
// confirmation meanwhile does nothing. A change that answers it was not
// made (its failure shown as a notice) keeps the dialog with the name typed.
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

it("stays with the name typed when the change answers it was not made", async () => {
  act(() => render(<DialogHost />, root));
  const applied: string[] = [];
  let answer: Promise<string | null> = Promise.resolve(null);
  act(() => {
    answer = promptDialog("Renomear projeto", "antigo", "Salvar", async (value) => {
      applied.push(value);
      return value !== "tomado";
    });
  });
  const input = () => root.querySelector<HTMLInputElement>("[data-testid=dialog-input]")!;
  const confirm = async (value: string) => {
    act(() => {
      input().value = value;
      input().dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => void root.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
  };
  await confirm("tomado");
  expect(dialog()).not.toBeNull();
  expect(input().value).toBe("tomado");
  await confirm("livre");
  expect(applied).toEqual(["tomado", "livre"]);
  expect(await answer).toBe("livre");
  expect(dialog()).toBeNull();
});
