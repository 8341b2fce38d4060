import { describe, expect, it } from "vitest";
import type { TemplateArg } from "../client/project_commands_types";
import { expandTemplate, firstProblem, initialValues } from "./expand";

const args: TemplateArg[] = [
  { name: "arquivo", label: "Arquivo", type: "text", required: true },
  { name: "foco", label: "Foco", type: "choice", required: false, options: ["correção", "segurança"], default: "segurança" },
  { name: "n", label: "Quantos", type: "number", required: false },
];

describe("templates", () => {
  it("fills known placeholders, spaces inside the braces included, and keeps unknown ones", () => {
    expect(expandTemplate("Revise {{arquivo}} ({{ foco }}) e {{outro}}; {{arquivo}}.", args, { arquivo: "a.ts", foco: "segurança" })).toBe(
      "Revise a.ts (segurança) e {{outro}}; a.ts.",
    );
  });

  it("starts from defaults and first options", () => {
    expect(initialValues(args)).toEqual({ arquivo: "", foco: "segurança", n: "" });
    expect(initialValues([{ name: "c", label: "C", type: "choice", required: false, options: ["x", "y"] }])).toEqual({ c: "x" });
  });

  it.each([
    [{ arquivo: "" }, 'Preencha "Arquivo".'],
    [{ arquivo: "a", n: "dez" }, '"Quantos" precisa ser um número.'],
    [{ arquivo: "a", n: "10" }, null],
  ])("%o gives %s", (values, problem) => expect(firstProblem(args, values)).toBe(problem));
});
