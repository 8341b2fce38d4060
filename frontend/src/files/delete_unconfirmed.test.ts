// A deletion whose folder the disk did not confirm is answered as an error,
// though the entry is gone: the tree lists its folder again all the same,
// so that it does not go on showing what is no longer there.
import { afterEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { notices } from "../state/app";
import { deleteEntry, loadFolder, treeFor } from "./store";

const UNCONFIRMED =
  "Não foi possível excluir o arquivo: a entrada já foi removida, mas o disco não confirmou a remoção e ela pode voltar após uma queda de energia: Input/output error (os error 5)";

describe("a deletion the disk did not confirm", () => {
  afterEach(() => useBridge(null));

  it("lists the folder again and says why", async () => {
    const entry = { name: "a.txt", path: "a.txt", isDir: false, size: 1 };
    let removed = false;
    useBridge({
      invoke: async (cmd) => {
        if (cmd === "list_project_files") return { entries: removed ? [] : [entry], truncated: false };
        if (cmd === "delete_project_entry") {
          removed = true;
          throw UNCONFIRMED;
        }
        throw new Error("unexpected " + cmd);
      },
      listen: async () => () => {},
    });
    const store = treeFor("/projeto-apagado");
    await loadFolder(store, "");
    expect(store.listings.value.get("")).toEqual({ entries: [entry], truncated: false });
    await deleteEntry(store, "a.txt", false);
    expect(store.listings.value.get("")).toEqual({ entries: [], truncated: false });
    expect(notices.value.map((n) => n.text)).toContain(UNCONFIRMED);
  });
});
