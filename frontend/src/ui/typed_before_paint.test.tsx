// @vitest-environment jsdom
// A form's fields take what is typed as soon as they are drawn: nothing that
// runs after the first paint sets them again. (A loaded machine paints late,
// and a window test types in between.)
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { SkillsPage } from "./manager/SkillsPage";
import { TemplateForm, useTemplate } from "./Templates";

const root = document.createElement("div");
document.body.append(root);

// Drawn, with the effects of the first paint still to come.
const drawn = () => new Promise<void>((resolve) => queueMicrotask(resolve));

function type(selector: string, text: string): void {
  const field = root.querySelector<HTMLInputElement>(selector);
  if (!field) throw new Error(`${selector} is not drawn`);
  field.value = text;
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

const value = (selector: string) => root.querySelector<HTMLInputElement>(selector)?.value;

describe("what is typed before the first paint", () => {
  afterEach(() => {
    act(() => render(null, root));
    useBridge(null);
  });

  it("stays in the skill import's source", async () => {
    useBridge({ invoke: async () => [], listen: async () => () => {} });
    await act(async () => render(<SkillsPage />, root));
    root.querySelector<HTMLButtonElement>("[data-testid=skill-open-import]")?.click();
    await drawn();
    type("[data-testid=skill-import-source]", "/tmp/pack");
    await act(async () => {});
    expect(value("[data-testid=skill-import-source]")).toBe("/tmp/pack");
  });

  it("stays in a template's argument", async () => {
    render(<TemplateForm />, root);
    useTemplate({ name: "explicar", description: "", template: "Explique {{arquivo}}.", args: [{ name: "arquivo", label: "Arquivo", type: "text", required: true }] });
    await drawn();
    type("[data-testid=template-arg-arquivo]", "notas.txt");
    await act(async () => {});
    expect(value("[data-testid=template-arg-arquivo]")).toBe("notas.txt");
  });
});
