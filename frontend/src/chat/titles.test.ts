import { describe, expect, it } from "vitest";
import { takesAgentTitle, titleFromPrompt } from "./titles";

describe("a title from the first prompt", () => {
  const cases: [string, string | null][] = [
    ["Explique o arquivo", "Explique o arquivo"],
    ["\n\n  Corrija   o teste\nque falha", "Corrija o teste"],
    ["   ", null],
    ["a".repeat(100), "a".repeat(59) + "…"],
  ];
  for (const [prompt, title] of cases) it(JSON.stringify(prompt).slice(0, 40), () => expect(titleFromPrompt(prompt)).toBe(title));
});

describe("which titles the agent's replaces", () => {
  it("the default one", () => expect(takesAgentTitle("Nova sessão", null)).toBe(true));
  it("the one from the first prompt", () => expect(takesAgentTitle("Explique", "Explique")).toBe(true));
  it("never one the user chose", () => expect(takesAgentTitle("Meu título", "Explique")).toBe(false));
});
