// @vitest-environment jsdom
// The code graph's search box and the git log's file field outlive their
// panel leaving the screen (another side panel chosen), each kept for its
// own project.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { GitStatus } from "../client/git_types";
import { selectedSessionId } from "../state/app";
import { GitPanel } from "./Git";
import { GraphPanel } from "./Graph";
import { chooseOwnProject } from "./own_project.test_support";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const byTest = <T extends HTMLElement>(id: string) => root.querySelector<T>(`[data-testid=${id}]`)!;
// The log opened with a commit chosen brings its row into view: jsdom lays
// nothing out, and has no such call.
Element.prototype.scrollIntoView = () => {};

const status: GitStatus = { root: "/repo", isRepository: true, branch: "main", upstream: null, ahead: 0, behind: 0, files: [] };
const overview = { projectPath: "/p", totals: { communities: 0, edges: 0, nodes: 0 }, updatedAt: 0, total: 0, truncated: false, mode: "overview", communities: [], communityEdges: [] };

// A project of its own for each opening: what one typed is never another's.
function openProject(): void {
  chooseOwnProject();
}

beforeEach(() => {
  openProject();
  useBridge({
    invoke: async (cmd, args) => {
      if (cmd === "query_graphify_graph") return overview;
      const request = (args as { request: { action: string } }).request;
      if (cmd === "git_action" && request.action === "status") return status;
      if (cmd === "git_action" && request.action === "log") return [{ sha: "0123456789", shortSha: "0123456", author: "a", date: null, subject: "primeiro" }];
      throw new Error("unexpected " + cmd);
    },
    listen: async () => () => {},
  });
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  selectedSessionId.value = null;
});

function type(id: string, text: string): void {
  act(() => {
    byTest<HTMLInputElement>(id).value = text;
    byTest(id).dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function shown(panel: preact.JSX.Element): Promise<void> {
  act(() => render(null, root));
  act(() => render(panel, root));
  await settle();
}

it("keeps the graph search typed for its project", async () => {
  await shown(<GraphPanel />);
  type("graph-search", "autenticação");
  await shown(<GitPanel />);
  await shown(<GraphPanel />);
  expect(byTest<HTMLInputElement>("graph-search").value).toBe("autenticação");
  openProject();
  await shown(<GraphPanel />);
  expect(byTest<HTMLInputElement>("graph-search").value).toBe("");
});

async function shownLog(): Promise<void> {
  act(() => byTest("git-tab-log").click());
  await settle();
}

async function chosenCommit(): Promise<void> {
  await shownLog();
  act(() => byTest("git-commit-row").click());
}

it("keeps the file typed in the git log for its project", async () => {
  await shown(<GitPanel />);
  await chosenCommit();
  type("git-show-path", "src/a.ts");
  await shown(<GraphPanel />);
  await shown(<GitPanel />);
  // The commit is still chosen, and its file field shown.
  await shownLog();
  expect(byTest<HTMLInputElement>("git-show-path").value).toBe("src/a.ts");
  openProject();
  await shown(<GitPanel />);
  await chosenCommit();
  expect(byTest<HTMLInputElement>("git-show-path").value).toBe("");
});
