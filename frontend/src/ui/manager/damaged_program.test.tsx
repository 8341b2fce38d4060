// @vitest-environment jsdom
// An installed program whose file the agent cannot run is listed with the
// reason, and can still be removed; a sound one shows no such line.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../../client/bridge";
import type { PipelineProgramEntry } from "../../client/pipelines_types";
import { managerProject } from "../../state/manager";
import { PipelinesPage } from "./PipelinesPage";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

const REASON = "não foi possível ler o programa: program.json é uma pasta";
const entry = (scope: "user" | "project", error: string | null): PipelineProgramEntry => ({
  id: "flow",
  scope,
  path: `/${scope}/flow`,
  name: error ? "flow" : "Fluxo",
  description: "",
  steps: error ? 0 : 1,
  importedAt: null,
  sourcePath: null,
  compatibility: "compatible",
  error,
});

beforeEach(() => {
  managerProject.value = "/projeto";
  useBridge({
    invoke: async (cmd) => {
      if (cmd !== "list_pipeline_programs") throw new Error(`unexpected ${cmd}`);
      return [entry("project", REASON), entry("user", null)];
    },
    listen: async () => () => {},
  });
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  managerProject.value = null;
});

it("lists a damaged program with the reason the agent will not run it", async () => {
  act(() => render(<PipelinesPage />, root));
  await settle();
  const rows = [...root.querySelectorAll<HTMLElement>("[data-testid=pipeline]")];
  const shown = rows.map((row) => [
    row.dataset.scope,
    row.querySelector("[data-testid=pipeline-damaged]")?.textContent ?? null,
    row.querySelector("[data-testid=pipeline-remove]") !== null,
  ]);
  expect(shown).toEqual([
    ["project", `O agente não consegue rodar este programa: ${REASON}`, true],
    ["user", null, true],
  ]);
});
