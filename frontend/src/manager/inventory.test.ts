import { describe, expect, it } from "vitest";
import { extraRoots, importText, rootsArgument, sessionsBySource } from "./inventory";

describe("inventory words", () => {
  it("counts an import", () => {
    expect(importText({ imported: 2, matched: 3, skipped: 0, malformed: 0, duplicates: 0 })).toBe(
      "Sessões importadas: 2 novas, 3 encontradas.",
    );
    expect(importText({ imported: 0, matched: 0, skipped: 1, malformed: 4, duplicates: 2 })).toBe(
      "Sessões importadas: 0 novas, 0 encontradas, 1 ignorada, 4 linhas malformadas, 2 duplicadas.",
    );
  });

  it("counts sessions per source", () => {
    const project = {
      path: "/p",
      available: true,
      worktree: false,
      sessions: [
        { agent: "Vund", id: "1", file: null },
        { agent: "Codex", id: "2", file: null },
        { agent: "Vund", id: "3", file: null },
      ],
    };
    expect(sessionsBySource(project)).toEqual([["Vund", 2], ["Codex", 1]]);
  });

  it("sends only the chosen folders", () => {
    expect(rootsArgument({ vund: "  ", claude: null })).toBeNull();
    expect(rootsArgument({ vund: "/x", codex: "" })).toEqual({ vund: "/x" });
    expect(extraRoots({ vund: " /x " })).toEqual(["/x"]);
    expect(extraRoots({})).toEqual([]);
  });
});
