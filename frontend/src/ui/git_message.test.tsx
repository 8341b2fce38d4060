// @vitest-environment jsdom
// The commit message is the user's typing: it outlives the git panel
// leaving the screen (another side panel chosen), and a commit's answer
// clears only the message it committed, never what was typed while it ran;
// one commit of a folder runs at a time.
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
const box = () => root.querySelector<HTMLTextAreaElement>("[data-testid=git-message]")!;

const status: GitStatus = {
  root: "/repo",
  isRepository: true,
  branch: "main",
  upstream: null,
  ahead: 0,
  behind: 0,
  files: [{ path: "a.txt", index: "modified", worktree: null }],
};

let commits: { message: string; answer: () => void }[] = [];

beforeEach(() => {
  commits = [];
  chooseOwnProject();
  useBridge({
    invoke: (cmd, args) => {
      const request = (args as { request: { action: string; message?: string } }).request;
      if (cmd !== "git_action") return Promise.reject(new Error("unexpected " + cmd));
      if (request.action === "status") return Promise.resolve(status);
      if (request.action === "commit") return new Promise((resolve) => commits.push({ message: request.message!, answer: () => resolve({ sha: "0123456789" }) }));
      return Promise.reject(new Error("unexpected " + request.action));
    },
    listen: async () => () => {},
  });
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  selectedSessionId.value = null;
});

function type(text: string): void {
  act(() => {
    box().value = text;
    box().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function shownPanel(): Promise<void> {
  act(() => render(<GitPanel />, root));
  await settle();
}

it("keeps the commit message while the panel is off the screen", async () => {
  await shownPanel();
  type("Corrige a leitura do arquivo");
  act(() => render(null, root));
  await shownPanel();
  expect(box().value).toBe("Corrige a leitura do arquivo");
});

it("keeps what was typed while the commit ran", async () => {
  await shownPanel();
  type("Primeiro");
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=git-commit]")!.click());
  await settle();
  type("Segundo commit, escrito enquanto o primeiro corria");
  commits[0].answer();
  await settle();
  expect(commits.map((c) => c.message)).toEqual(["Primeiro"]);
  expect(box().value).toBe("Segundo commit, escrito enquanto o primeiro corria");
});

it("sends one commit however often it is asked for while it runs, the panel shown anew between", async () => {
  await shownPanel();
  type("Uma vez só");
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=git-commit]")!.click());
  await settle();
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=git-commit]")!.click());
  act(() => void box().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true })));
  act(() => render(null, root));
  await shownPanel();
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=git-commit]")!.click());
  act(() => void box().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true })));
  await settle();
  expect(commits.map((c) => c.message)).toEqual(["Uma vez só"]);
  commits[0].answer();
  await settle();
  expect(box().value).toBe("");
});
