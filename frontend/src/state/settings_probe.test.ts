// Each opening of Settings tests the agent binary saved then: a test begun
// by an earlier opening, answering after a later one's, does not say which
// agent was found.
import { afterEach, expect, it } from "vitest";
import type { VundProbe } from "../client/agent_types";
import { useBridge } from "../client/bridge";
import { foundAgent } from "./found_agent";
import { testAgentBinary } from "./settings";

afterEach(() => useBridge(null));

const probe = (binary: string | null): VundProbe => ({ available: binary !== null, binary, version: binary && "1.0.0", currentDir: "/", error: binary ? null : "não encontrado" });

// The earlier test's answer (coming last), the later one's; what is found.
const cases: [string, VundProbe, VundProbe][] = [
  ["found the old binary", probe("/old/vund"), probe("/new/vund")],
  ["found none", probe(null), probe("/new/vund")],
];

it.each(cases)("an earlier test that %s coming last does not land", async (_, older, newer) => {
  const pending: ((p: VundProbe) => void)[] = [];
  useBridge({ invoke: () => new Promise((resolve) => pending.push(resolve)), listen: () => Promise.resolve(() => undefined) });
  const first = testAgentBinary("/old/vund");
  const second = testAgentBinary("/new/vund");
  pending[1](newer);
  await second;
  pending[0](older);
  await first;
  expect(foundAgent.value).toEqual({ binary: "/new/vund", version: "1.0.0" });
});
