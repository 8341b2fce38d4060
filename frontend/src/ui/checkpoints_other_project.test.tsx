// @vitest-environment jsdom
// The checkpoints panel shows only the open session's project: an answer
// asked for under another session (its list, a checkpoint's changes, the
// reading again after a restore) that comes once this one is open is
// dropped, never shown under this project, where its restore would act.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { CheckpointDiff, TurnCheckpoint } from "../client/checkpoint_types";
import { selectedSessionId } from "../state/app";
import { CheckpointsPanel } from "./Checkpoints";
import { chooseOwnProject } from "./own_project.test_support";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

const checkpoint = (project: string): TurnCheckpoint => ({ id: `c-${project}`, sessionId: null, label: `antes (${project})`, createdAt: 0, commit: "", tree: "", skippedLargeFiles: [] });
const diffOf = (project: string): CheckpointDiff => ({ checkpoint: checkpoint(project), files: [{ path: `${project}/a.txt`, status: "modified" }] });

// Each call waits for the test to answer it.
let calls: { cmd: string; project: string; answer: () => void }[] = [];

beforeEach(() => {
  calls = [];
  useBridge({
    invoke: (cmd, args) =>
      new Promise((resolve) => {
        const project = (args as { request: { projectPath: string } }).request.projectPath;
        const answer = () => resolve(cmd === "list_turn_checkpoints" ? [checkpoint(project)] : cmd === "diff_turn_checkpoint" ? diffOf(project) : null);
        calls.push({ cmd, project, answer });
      }),
    listen: async () => () => {},
  });
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  selectedSessionId.value = null;
});

const pending = (cmd: string, project: string) => calls.find((c) => c.cmd === cmd && c.project === project)!;
const shownPaths = () => [...root.querySelectorAll("[data-testid=checkpoint-diff] .files .link")].map((b) => b.textContent);
const shownLabels = () => [...root.querySelectorAll("[data-testid=checkpoint] span:first-child")].map((s) => s.textContent);

it("drops a checkpoint's changes asked for under the session left", async () => {
  const first = chooseOwnProject().folderPath;
  act(() => render(<CheckpointsPanel />, root));
  pending("list_turn_checkpoints", first).answer();
  await settle();
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=checkpoint]")!.click());
  await settle();
  let second = "";
  act(() => void (second = chooseOwnProject().folderPath));
  await settle();
  pending("list_turn_checkpoints", second).answer();
  await settle();
  pending("diff_turn_checkpoint", first).answer();
  await settle();
  expect(shownLabels()).toEqual([`antes (${second})`]);
  expect(shownPaths()).toEqual([]);
});

it("drops a list asked for under the session left", async () => {
  const first = chooseOwnProject().folderPath;
  act(() => render(<CheckpointsPanel />, root));
  await settle();
  let second = "";
  act(() => void (second = chooseOwnProject().folderPath));
  await settle();
  pending("list_turn_checkpoints", second).answer();
  await settle();
  pending("list_turn_checkpoints", first).answer();
  await settle();
  expect(shownLabels()).toEqual([`antes (${second})`]);
});
