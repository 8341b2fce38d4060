// A generation's cancel says "Cancelando…" only while a cancel is under
// way: one the native side refused, or that found nothing to cancel, gives
// the button back and says why, the generation going on as it was.
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { notices } from "../state/app";
import { startedGeneration } from "./model";
import { cancel, generation } from "./store";

const REFUSED = "Pedido inválido: requestId.";

afterEach(() => {
  useBridge(null);
  generation.value = null;
  notices.value = [];
});

for (const [name, answer, cancelling, notice] of [
  ["refused", () => Promise.reject(REFUSED), false, REFUSED],
  ["found nothing to cancel", async () => ({ cancelled: false }), false, "A geração não pôde ser cancelada: ela não está mais em andamento."],
  ["under way", async () => ({ cancelled: true }), true, null],
] as const) {
  it(`shows a cancel ${name} as it is`, async () => {
    useBridge({
      invoke: async (cmd) => {
        if (cmd === "cancel_vexil_generation") return answer();
        throw new Error(`unexpected ${cmd}`);
      },
      listen: async () => () => {},
    });
    generation.value = startedGeneration("r1", "map");
    await cancel();
    expect(generation.value?.cancelling).toBe(cancelling);
    expect(generation.value?.done).toBeNull();
    expect(notices.value.filter((n) => n.kind === "error").map((n) => n.text)).toEqual(notice ? [notice] : []);
  });
}
