import { describe, expect, it } from "vitest";
import { agentNotFound, firstRunState, foundAgentOf, probeVerdict, type FirstRunInput } from "./probe";

const NOT_FOUND =
  "Vund não encontrado. Instale @olvane/zevo-coding-agent ou informe o caminho do binário. " +
  "não foi possível executar vund: No such file or directory (os error 2) | não foi possível executar /home/u/.local/bin/vund: No such file or directory (os error 2)";

describe("an agent that was not found", () => {
  it("lists the places probed", () => {
    expect(agentNotFound(NOT_FOUND)?.probes).toEqual([
      "não foi possível executar vund: No such file or directory (os error 2)",
      "não foi possível executar /home/u/.local/bin/vund: No such file or directory (os error 2)",
    ]);
  });
  it("is not any other start failure", () => {
    expect(agentNotFound("A pasta do projeto não existe ou não é um diretório.")).toBeNull();
    expect(agentNotFound(null)).toBeNull();
  });
});

describe("the probe of the configured path", () => {
  const probe = (binary: string | null, error: string | null = null) => ({ available: binary !== null, binary, version: binary ? "1.2.3" : null, currentDir: "/", error });
  const cases: [string, string, ReturnType<typeof probe>, unknown][] = [
    ["nothing configured, found on the PATH", "", probe("vund"), { kind: "found", binary: "vund", version: "1.2.3" }],
    ["the configured path answered", " /opt/vund ", probe("/opt/vund"), { kind: "found", binary: "/opt/vund", version: "1.2.3" }],
    ["a configured path that does not exist falls back", "/nao/existe", probe("vund"), { kind: "fallback", configured: "/nao/existe", binary: "vund", version: "1.2.3" }],
    ["nothing answered", "/nao/existe", probe(null, NOT_FOUND), { kind: "missing", probes: agentNotFound(NOT_FOUND)!.probes, error: NOT_FOUND }],
  ];
  for (const [name, configured, p, verdict] of cases) it(name, () => expect(probeVerdict(configured, p)).toEqual(verdict));
});

describe("the first-run card", () => {
  const agent = { binary: "/opt/vund", version: "1.2.3" };
  const input = (over: Partial<FirstRunInput>): FirstRunInput => ({ startError: NOT_FOUND, chip: "idle", agentRunning: false, promptKept: false, found: null, ...over });
  const probes = agentNotFound(NOT_FOUND)!.probes;
  it.each([
    ["no agent found", input({}), { kind: "missing", probes }],
    ["found since, in Settings", input({ found: agent }), { kind: "found", agent }],
    ["its agent starting, a prompt kept", input({ startError: null, chip: "starting", promptKept: true }), { kind: "starting" }],
    ["its agent starting, nothing kept", input({ startError: null, chip: "starting" }), null],
    ["ready, a prompt kept", input({ startError: null, chip: "ready", agentRunning: true, promptKept: true }), { kind: "ready" }],
    ["ready, the prompt sent", input({ startError: null, chip: "ready", agentRunning: true }), null],
    ["another start failure", input({ startError: "A pasta do projeto não existe.", chip: "error" }), null],
  ])("%s", (_, i, state) => expect(firstRunState(i)).toEqual(state));

  it("takes a fallback for an agent found", () => {
    expect(foundAgentOf({ kind: "fallback", configured: "/x", binary: "vund", version: "1" })).toEqual({ binary: "vund", version: "1" });
    expect(foundAgentOf({ kind: "missing", probes: [], error: "e" })).toBeNull();
  });
});
