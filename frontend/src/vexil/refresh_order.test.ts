// The panel reads both statuses again on a click and when a generation
// ends: a read begun before, answering last, showed the map as it was
// before the generation, and gave back the buttons of an open under way.
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { busy, diagramStatus, mapStatus, refresh } from "./store";

afterEach(() => useBridge(null));

it("an older status read answering last does not land", async () => {
  const pending = new Map<string, ((status: unknown) => void)[]>();
  useBridge({
    invoke: (cmd) => new Promise((resolve) => pending.set(cmd, [...(pending.get(cmd) ?? []), resolve])),
    listen: async () => () => {},
  });
  const answer = (read: number, ready: boolean) => {
    pending.get("get_vexil_status")![read]({ mapReady: ready });
    pending.get("get_diagram_status")![read]({ latestDiagram: ready ? "novo.svg" : null });
  };
  const older = refresh("/p");
  const newer = refresh("/p");
  answer(1, true);
  await newer;
  busy.value = "open";
  answer(0, false);
  await older;
  expect([mapStatus.value, diagramStatus.value, busy.value]).toEqual([{ mapReady: true }, { latestDiagram: "novo.svg" }, "open"]);
});
