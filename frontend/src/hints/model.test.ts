import { describe, expect, it } from "vitest";
import type { ProjectRecord } from "../client/catalog_types";
import { emptySessionText, firstScreenText, showsFirstScreen } from "./model";

const project = (folderPath: string) => ({ id: folderPath, folderPath }) as unknown as ProjectRecord;

describe("the first screen", () => {
  it.each([
    ["only the default project", [project("/d/Workspace")], "/d/Workspace", false, true],
    ["a project of the user's own", [project("/d/Workspace"), project("/home/u/app")], "/d/Workspace", false, false],
    ["put away", [project("/d/Workspace")], "/d/Workspace", true, false],
    ["nothing listed yet", [], "/d/Workspace", false, false],
    ["the default folder not known yet", [project("/d/Workspace")], null, false, false],
  ] as const)("%s", (_, projects, folder, dismissed, shown) => expect(showsFirstScreen(projects, folder, dismissed)).toBe(shown));

  it("explains the default project and points to +", () => {
    const text = firstScreenText("/d/Workspace").join(" ");
    expect(text).toContain("“Ambiente local”");
    expect(text).toContain("/d/Workspace");
    expect(text).toContain("botão +");
  });
});

it("an empty session says what can be done", () => {
  const text = emptySessionText("/home/u/app").join(" ");
  expect(text).toContain("Ctrl+Enter");
  expect(text).toContain("/home/u/app");
  expect(text).toContain("Alt+1");
});
