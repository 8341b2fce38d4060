import { describe, expect, it } from "vitest";
import { DEFAULT_TEAM, member, nextMemberId, sameTeam, scopeEntries, teamJson, teamProblem, type TeamForm } from "./team";

const team = (...members: ReturnType<typeof member>[]): TeamForm => ({ enabled: true, maxRounds: 2, members });

describe("a Builder team", () => {
  const problems: [string, TeamForm, string | null][] = [
    ["the default team", { ...DEFAULT_TEAM, enabled: true }, null],
    ["one participant", team(member("a", "implementation", "x")), "O Builder precisa de 2 a 6 participantes."],
    ["seven", team(...Array.from({ length: 7 }, (_, i) => member(`m${i}`, "implementation", "x"))), "O Builder precisa de 2 a 6 participantes."],
    ["a blank focus", team(member("a", "implementation", "x"), member("b", "review", "  ")), "Cada participante do Builder precisa de um foco."],
    ["repeated ids", team(member("a", "implementation", "x"), member(" a ", "review", "y")), "Cada participante do Builder precisa de um ID único."],
    ["blank ids take their place number", team(member("", "implementation", "x"), member("builder-1", "review", "y")), "Cada participante do Builder precisa de um ID único."],
    ["no writer", team(member("a", "design", "x"), member("b", "review", "y")), "Inclua ao menos um implementador no Builder."],
    ["no reviewer", team(member("a", "documentation", "x"), member("b", "research", "y")), "Inclua ao menos um revisor independente ou QA no Builder."],
  ];
  for (const [name, form, want] of problems) it(`problem: ${name}`, () => expect(teamProblem(form)).toBe(want));

  it("is the same team as another set up alike, whichever objects hold it", () => {
    const copy = (): TeamForm => ({ ...DEFAULT_TEAM, members: DEFAULT_TEAM.members.map((m) => ({ ...m })) });
    expect(sameTeam(copy(), DEFAULT_TEAM)).toBe(true);
    const edits: ((t: TeamForm) => void)[] = [
      (t) => (t.enabled = true),
      (t) => (t.maxRounds = 3),
      (t) => t.members.pop(),
      ...(["id", "role", "model", "thinking", "scope", "objective"] as const).map((field) => (t: TeamForm) => (t.members[1][field] += "x")),
    ];
    for (const edit of edits) {
      const edited = copy();
      edit(edited);
      expect(sameTeam(edited, DEFAULT_TEAM)).toBe(false);
    }
  });

  it("travels with cleaned fields and clamped rounds", () => {
    const form = { ...team({ ...member(" ", "frontend", " Tela "), model: " p/m ", thinking: " ", scope: " web/a ,\n\n web/b " }, member("qa", "testing", "Teste")), maxRounds: 9 };
    expect(teamJson(form)).toEqual({
      maxRounds: 3,
      tasks: [
        { id: "builder-1", objective: "Tela", role: "frontend", model: "p/m", thinking: "auto", files: ["web/a", "web/b"] },
        { id: "qa", objective: "Teste", role: "testing", thinking: "auto" },
      ],
    });
    expect(teamJson({ ...form, maxRounds: NaN }).maxRounds).toBe(2);
    expect(scopeEntries(" , ")).toEqual([]);
  });

  it("names a new participant after its role", () => {
    const form = team(member("review", "review", "x"), member("review-2", "review", "y"));
    expect([nextMemberId(form, "testing"), nextMemberId(form, "review")]).toEqual(["testing", "review-3"]);
  });
});
