// @vitest-environment jsdom
// The git panel shows only the open project's folder: a reading asked for
// under the project left (its status, log or branches) that comes once
// another is open is dropped, never shown under that one, where its rows'
// buttons would act on the other folder.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { GitStatus } from "../client/git_types";
import { selectedSessionId } from "../state/app";
import { GitPanel } from "./Git";
import { chooseOwnProject } from "./own_project.test_support";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

const statusOf = (folder: string): GitStatus => ({
  root: folder,
  isRepository: true,
  branch: `ramo${folder}`,
  upstream: null,
  ahead: 0,
  behind: 0,
  files: [{ path: `so-em${folder}.txt`, index: null, worktree: "modified" }],
});

// Each call waits for the test to answer it.
interface Pending {
  action: string;
  folder: string;
  answer: () => void;
  fail: () => void;
}
let calls: Pending[] = [];

beforeEach(() => {
  calls = [];
  useBridge({
    invoke: (_cmd, args) =>
      new Promise((resolve, reject) => {
        const request = (args as { request: { action: string; projectPath?: string; path?: string; folder?: string } }).request;
        const folder = request.projectPath ?? request.path ?? request.folder ?? "";
        const answers: Record<string, unknown> = { status: statusOf(folder), branches: { current: `ramo${folder}`, branches: [`ramo${folder}`] }, log: [] };
        calls.push({ action: request.action, folder, answer: () => resolve(answers[request.action] ?? null), fail: () => reject(new Error(`falhou em ${folder}`)) });
      }),
    listen: async () => () => {},
  });
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  selectedSessionId.value = null;
});

const pending = (action: string, folder: string) => calls.find((c) => c.action === action && c.folder === folder)!;
const shownFiles = () => [...root.querySelectorAll("[data-testid=git-file]")].map((r) => r.getAttribute("data-path"));

// What comes late from the project left, an answer or a failure, shows
// nothing under the one opened since.
for (const [late, end] of [
  ["status", (c: Pending) => c.answer()],
  ["failure", (c: Pending) => c.fail()],
] as const) {
  it(`drops a ${late} asked for under the project left`, async () => {
    const first = chooseOwnProject().folderPath;
    act(() => render(<GitPanel />, root));
    await settle();
    let second = "";
    act(() => void (second = chooseOwnProject().folderPath));
    await settle();
    pending("status", second).answer();
    await settle();
    end(pending("status", first));
    await settle();
    expect(root.querySelector(".error-text")).toBeNull();
    expect(shownFiles()).toEqual([`so-em${second}.txt`]);
  });
}
