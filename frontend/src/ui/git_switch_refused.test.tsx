// @vitest-environment jsdom
// A branch git refuses to switch to is not left chosen in the panel's list:
// the list shows the branch the repository is still on, and git's reason
// is shown.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { GitStatus } from "../client/git_types";
import { notices, selectedSessionId } from "../state/app";
import { GitPanel } from "./Git";
import { chooseOwnProject } from "./own_project.test_support";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

const REFUSED = "error: Your local changes to the following files would be overwritten by checkout: a.txt";

beforeEach(() => {
  const folder = chooseOwnProject().folderPath;
  const status: GitStatus = { root: folder, isRepository: true, branch: "main", upstream: null, ahead: 0, behind: 0, files: [] };
  useBridge({
    invoke: async (_cmd, args) => {
      const { action } = (args as { request: { action: string } }).request;
      if (action === "status") return status;
      if (action === "branches") return { current: "main", branches: ["main", "dev"] };
      if (action === "switch") throw REFUSED;
      throw new Error(`unexpected ${action}`);
    },
    listen: async () => () => {},
  });
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  selectedSessionId.value = null;
  notices.value = [];
});

it("shows the branch still checked out after a switch git refused", async () => {
  act(() => render(<GitPanel />, root));
  await settle();
  const select = root.querySelector<HTMLSelectElement>("[data-testid=git-branches]")!;
  act(() => void select.dispatchEvent(new FocusEvent("focus")));
  await settle();
  expect([...select.options].map((o) => o.value)).toEqual(["main", "dev"]);

  select.value = "dev";
  act(() => void select.dispatchEvent(new Event("change", { bubbles: true })));
  await settle();

  expect(select.value).toBe("main");
  expect(notices.value.map((n) => n.text)).toContain(REFUSED);
});
