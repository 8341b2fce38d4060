// An editor save names the text it replaces: the one it was read with, or
// the one on disk the user agreed to replace. A text another program wrote
// while the question was open is refused by the write, never overwritten.
import { afterEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { notices } from "../state/app";
import { saveOverBaseline } from "./store";

const CHANGED = "O arquivo mudou no disco enquanto era salvo (outro programa gravou nele); nada foi salvo. Salve de novo para decidir sobre a versão atual.";

// The disk holds `onDisk` when read; the write answers `refuse` when given.
function disk(onDisk: string, refuse?: string) {
  const writes: { text: string; expected?: string }[] = [];
  useBridge({
    invoke: async (cmd, args) => {
      if (cmd === "read_project_file") return { name: "a.md", relative_path: "a.md", kind: "markdown", language: null, size: onDisk.length, text: onDisk, content_base64: null };
      if (cmd === "write_project_file") {
        writes.push(args as { text: string; expected?: string });
        if (refuse) throw refuse;
        return null;
      }
      throw new Error("unexpected " + cmd);
    },
    listen: async () => () => {},
  });
  return writes;
}

describe("an editor save", () => {
  afterEach(() => useBridge(null));

  it("replaces the text it was read with, unasked", async () => {
    const writes = disk("v0");
    let asked = 0;
    expect(await saveOverBaseline("/p", "a.md", "mine", "v0", async () => (asked++, true))).toBe(true);
    expect(asked).toBe(0);
    expect(writes).toMatchObject([{ text: "mine", expected: "v0" }]);
  });

  it("replaces a text changed on disk only as asked about", async () => {
    const writes = disk("v1");
    expect(await saveOverBaseline("/p", "a.md", "mine", "v0", async () => false)).toBe(false);
    expect(writes).toEqual([]);
    expect(await saveOverBaseline("/p", "a.md", "mine", "v0", async () => true)).toBe(true);
    expect(writes).toMatchObject([{ text: "mine", expected: "v1" }]);
  });

  it("is not saved when the text changed again while it was asked, and says why", async () => {
    disk("v1", CHANGED);
    expect(await saveOverBaseline("/p", "a.md", "mine", "v0", async () => true)).toBe(false);
    expect(notices.value.map((n) => n.text)).toContain(CHANGED);
  });

  it("is not saved when the project folder is gone, asks nothing and says why", async () => {
    const GONE = "A pasta do projeto não existe ou não pode ser acessada.";
    useBridge({
      invoke: async () => {
        throw GONE;
      },
      listen: async () => () => {},
    });
    let asked = 0;
    expect(await saveOverBaseline("/p", "a.md", "mine", "v0", async () => (asked++, true))).toBe(false);
    expect(asked).toBe(0);
    expect(notices.value.map((n) => n.text)).toContain(GONE);
  });
});
