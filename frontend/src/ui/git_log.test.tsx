// @vitest-environment jsdom
// The commit chosen in the git panel's log is the user's choice, kept for
// each folder as the log's file is: it outlives the panel leaving the
// screen, one chosen from a later page included, and goes once the log read
// again no longer holds that commit. The panel opened with it brings its row
// into view, once.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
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
// The limits the log was read with, in order.
let asked: number[] = [];
// The rows brought into view (jsdom lays nothing out, and has no such call).
const scrolled = vi.fn();
Element.prototype.scrollIntoView = function (this: Element) {
  scrolled(this);
};

beforeEach(() => {
  log = [SECOND, FIRST];
  asked = [];
  scrolled.mockClear();
  chooseOwnProject();
  useBridge({
    invoke: (cmd, args) => {
      const request = (args as { request: { action: string } }).request;
      if (cmd === "git_action" && request.action === "status") return Promise.resolve(status);
      if (cmd === "git_action" && request.action === "log") {
        const { limit } = request as unknown as { limit: number };
        asked.push(limit);
        return Promise.resolve(log.slice(0, limit));
      }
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

// A history longer than the log's pages, the newest commit first.
const history = (count: number, tag = "") =>
  Array.from({ length: count }, (_, i) => entry(`${tag}${String(count - i).padStart(7, "0")}abc`, `Commit ${tag}${count - i}`));

async function moreLoaded(): Promise<void> {
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=git-log-more]")!.click());
  await settle();
}

it("keeps a commit chosen from a later page while the panel is off the screen", async () => {
  log = history(70);
  await shownLog();
  expect(rows()).toHaveLength(30);
  await moreLoaded();
  act(() => rows()[40].click());
  expect(chosen()).toEqual(["0000030"]);
  act(() => render(null, root));
  // Two commits made meanwhile push it further down.
  log = [...history(2, "novo"), ...log];
  await shownLog();
  expect(chosen()).toEqual(["0000030"]);
  expect(rows()[42].closest("li")!.className).toBe("active");
  expect(root.querySelector("[data-testid=git-show-path]")).not.toBeNull();
  // As many pages as hold it, within the bound of one load.
  expect(rows()).toHaveLength(60);
  expect(Math.max(...asked)).toBeLessThanOrEqual(200);
});

it("brings the row of the commit chosen into view once, when the panel opens with it", async () => {
  log = history(70);
  await shownLog();
  await moreLoaded();
  act(() => rows()[40].click());
  expect(scrolled).not.toHaveBeenCalled();
  act(() => render(null, root));
  log = [...history(2, "novo"), ...log];
  await shownLog();
  expect(scrolled.mock.calls).toEqual([[rows()[42].closest("li")]]);
  // Read again (the user's "Atualizar", a turn's end): left where it is.
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=git-refresh]")!.click());
  await settle();
  await moreLoaded();
  expect(scrolled).toHaveBeenCalledTimes(1);
});

it("forgets a commit chosen from a later page once the log no longer holds it", async () => {
  log = history(70);
  await shownLog();
  await moreLoaded();
  act(() => rows()[40].click());
  act(() => render(null, root));
  log = history(70, "reescrito");
  await shownLog();
  expect(chosen()).toEqual([]);
  expect(rows()).toHaveLength(30);
});
