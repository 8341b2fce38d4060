import { describe, expect, it } from "vitest";
import { activityText, snippetOf } from "./rows";

describe("a session's last activity", () => {
  const now = new Date(2025, 5, 20, 12, 0).getTime();
  const cases: [number, string][] = [
    [now - 10_000, "agora"],
    [now - 5 * 60_000, "há 5 min"],
    [now - 3 * 3600_000, "há 3 h"],
    [now - 30 * 3600_000, "ontem"],
    [now - 4 * 86400_000, "há 4 dias"],
    [new Date(2025, 1, 3).getTime(), "03/02"],
    [new Date(2023, 11, 25).getTime(), "25/12/2023"],
  ];
  for (const [at, text] of cases) it(text, () => expect(activityText(at, now)).toBe(text));
});

describe("a search hit's snippet", () => {
  const messages = [
    { role: "user", content: [{ type: "text", text: "Olá" }] },
    { role: "assistant", content: [{ type: "text", text: "Depois de muita conversa sobre o projeto, o Checkpoint de ontem foi restaurado e tudo voltou ao normal por fim." }] },
  ];
  it("shows the words around the first match", () => {
    expect(snippetOf(messages, "checkpoint")).toBe("…de muita conversa sobre o projeto, o Checkpoint de ontem foi restaurado e tudo voltou…");
  });
  it("a short message whole", () => expect(snippetOf(messages, "olá")).toBe("Olá"));
  it("none without a match or a query", () => {
    expect(snippetOf(messages, "inexistente")).toBeNull();
    expect(snippetOf(messages, "  ")).toBeNull();
  });
});
