// @vitest-environment jsdom
// The commit chosen in the git panel's log is the user's choice, kept for
// each folder as the log's file is: it outlives the panel leaving the
// screen, and goes once the log read again no longer holds that commit.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { GitLogEntry, GitStatus } from "../client/git_types";
import { selectedSessionId } from "../state/app";
import { GitPanel } from "./Git";
import { chooseOwnProject } from "./own_project.test_support";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

const status: GitStatus = { root: "/repo", isRepository: true, branch: "main", upstream: null, ahead: 0, behind: 0, files: [] };
const entry = (sha: string, subject: string): GitLogEntry => ({ sha, shortSha: sha.slice(0, 7), author: "Ana", date: null, subject });
const FIRST = entry("1111111111", "Primeiro");
const SECOND = entry("2222222222", "Segundo");
let log: GitLogEntry[] = [];

beforeEach(() => {
  log = [SECOND, FIRST];
  chooseOwnProject();
  useBridge({
    invoke: (cmd, args) => {
      const request = (args as { request: { action: string } }).request;
      if (cmd === "git_action" && request.action === "status") return Promise.resolve(status);
      if (cmd === "git_action" && request.action === "log") return Promise.resolve(log);
      return Promise.reject(new Error("unexpected " + cmd));
    },
    listen: async () => () => {},
  });
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  selectedSessionId.value = null;
});

async function shownLog(): Promise<void> {
  act(() => render(<GitPanel />, root));
  await settle();
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=git-tab-log]")!.click());
  await settle();
}

const rows = () => [...root.querySelectorAll<HTMLButtonElement>("[data-testid=git-commit-row]")];
const chosen = () => [...root.querySelectorAll("[data-testid=git-log] li.active code")].map((code) => code.textContent);

it("keeps the chosen commit while the panel is off the screen", async () => {
  await shownLog();
  act(() => rows()[1].click());
  expect(chosen()).toEqual(["1111111"]);
  act(() => render(null, root));
  await shownLog();
  expect(chosen()).toEqual(["1111111"]);
  expect(root.querySelector("[data-testid=git-show-path]")).not.toBeNull();
});

it("forgets the chosen commit once the log no longer holds it", async () => {
  await shownLog();
  act(() => rows()[0].click());
  act(() => render(null, root));
  // The commit amended while the panel was away: another in its place.
  log = [entry("3333333333", "Segundo, emendado"), FIRST];
  await shownLog();
  expect(chosen()).toEqual([]);
  log = [SECOND, FIRST];
  act(() => render(null, root));
  await shownLog();
  expect(chosen()).toEqual([]);
});
