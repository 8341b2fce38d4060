// @vitest-environment jsdom
// The skills and pipeline-program imports outlive their page leaving the
// screen (another page of the manager, or the manager closed): the source
// typed and the preview made of it are there again on return, and the
// import still goes where the preview said.
import { render, type FunctionComponent } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../../client/bridge";
import { managerProject } from "../../state/manager";
import { PipelinesPage } from "./PipelinesPage";
import { SkillsPage } from "./SkillsPage";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const find = (testId: string) => root.querySelector<HTMLInputElement>(`[data-testid=${testId}]`);

let requests: { cmd: string; request: Record<string, unknown> }[] = [];
const ANSWERS: Record<string, unknown> = {
  list_vund_skills: [],
  list_external_skills: [],
  preview_skill_import: {
    sourcePath: "/fonte/skills",
    targetPath: "/projeto/.vund/skills",
    pack: null,
    candidates: [{ folderName: "s", name: "s", compatible: true, updateStatus: "new", sha256: "h", licenseFiles: [], sourceLicenseFiles: [], warning: null, changeSummary: null }],
  },
  import_skills: { imported: ["s"], skipped: [], updated: [] },
  list_pipeline_programs: [],
  preview_pipeline_import: {
    sourcePath: "/fonte/p.json",
    targetPath: "/projeto/.vund/pipelines",
    sourceHash: "h",
    candidates: [{ id: "p", name: "p", description: "", steps: 1, compatibility: "compatible", compatible: true, warning: null, errors: [], warnings: [], alreadyInstalled: false }],
  },
  import_pipeline_program: { imported: ["p"], skipped: [], targetPath: "/projeto/.vund/pipelines", programPath: null },
};

beforeEach(() => {
  requests = [];
  managerProject.value = "/projeto";
  useBridge({
    invoke: async (cmd, args) => {
      requests.push({ cmd, request: (args as { request?: Record<string, unknown> } | undefined)?.request ?? {} });
      if (!(cmd in ANSWERS)) throw new Error(`unexpected ${cmd}`);
      return ANSWERS[cmd];
    },
    listen: async () => () => {},
  });
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  managerProject.value = null;
});

function type(testId: string, text: string): void {
  const input = find(testId)!;
  act(() => {
    input.value = text;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function click(testId: string): Promise<void> {
  act(() => find(testId)!.click());
  await settle();
}

// Another page of the manager, then this one again.
async function leaveAndReturn(Page: FunctionComponent): Promise<void> {
  act(() => render(null, root));
  act(() => render(<Page />, root));
  await settle();
}

const pages = [
  { name: "skills", Page: SkillsPage, open: "skill-open-import", prefix: "skill", source: "/fonte/skills", shown: "skill-candidates", run: "skill-import-run", imported: "import_skills" },
  { name: "pipeline-program", Page: PipelinesPage, open: null, prefix: "pipeline", source: "/fonte/p.json", shown: "pipeline-candidate", run: "pipeline-import-run", imported: "import_pipeline_program" },
];

for (const { name, Page, open, prefix, source, shown, run, imported } of pages) {
  it(`keeps the ${name} import's typed source and its preview when the page leaves the screen and comes back`, async () => {
    act(() => render(<Page />, root));
    await settle();
    if (open) await click(open);
    type(`${prefix}-import-source`, source);
    await leaveAndReturn(Page);
    expect(find(`${prefix}-import-source`)?.value).toBe(source);

    await click(`${prefix}-import-preview`);
    expect(find(shown)).not.toBeNull();
    await leaveAndReturn(Page);
    expect(find(`${prefix}-import-source`)?.value).toBe(source);
    expect(find(shown)).not.toBeNull();
    await click(run);
    const request = requests.find((r) => r.cmd === imported)?.request;
    expect([request?.scope, request?.projectPath]).toEqual(["project", "/projeto"]);
  });
}
