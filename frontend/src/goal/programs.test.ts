import { describe, expect, it } from "vitest";
import type { PipelineProgramEntry } from "../client/pipelines_types";
import { runnablePrograms } from "./programs";

const entry = (id: string, scope: "user" | "project"): PipelineProgramEntry =>
  ({ id, scope, path: `/${scope}/${id}`, name: id, description: "", steps: 1, importedAt: null, sourcePath: null, compatibility: "compatible", error: null });

describe("the programs a chat's goal can run", () => {
  it("offers the project's copy of an id before the user's", () => {
    const list = [entry("a", "user"), entry("b", "user"), entry("a", "project")];
    expect(runnablePrograms(list).map((e) => `${e.scope}/${e.id}`)).toEqual(["user/b", "project/a"]);
  });

  // The agent runs the project's copy before the user's even when it cannot
  // read it: it refuses with the reason rather than run the user's copy.
  it("offers a damaged project copy, not the user's, for its id", () => {
    const list = [entry("a", "user"), { ...entry("a", "project"), error: "programa importado está inválido: x" }];
    expect(runnablePrograms(list).map((e) => `${e.scope}/${e.id}`)).toEqual(["project/a"]);
  });

  // A program's id is its folder's name, which a project may choose: sent as
  // a word of the agent's command, a name with blanks would add options.
  it("offers no program whose folder name is not a program id", () => {
    const list = ["ok-1", "x --validators64=bnBt", "Upper", "-lead", "trail-", "a".repeat(65), "é"].map((id) => entry(id, "project"));
    expect(runnablePrograms(list).map((e) => e.id)).toEqual(["ok-1"]);
  });
});
