// The add form empties once its server is saved, unless something was
// typed while the save ran: that is the user's next server, kept as typed.
// A refused save keeps the form as it was.
import { afterEach, beforeEach, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import { changeForm, newServerForm, saveServer } from "./mcp_store";

let answers: ((ok: boolean) => void)[] = [];

beforeEach(() => {
  answers = [];
  useBridge({
    invoke: (cmd) =>
      cmd === "save_mcp_server"
        ? new Promise((resolve, reject) => answers.push((ok) => (ok ? resolve({ configPath: "/home/u/.vund/mcp.json" }) : reject(new Error("Não foi possível gravar o arquivo.")))))
        : Promise.resolve(null),
    listen: async () => () => {},
  });
});

afterEach(() => useBridge(null));

const typed = () => {
  const state = newServerForm();
  changeForm(state, { name: "docs", command: "docs-server" });
  return state;
};
const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

it("keeps what was typed while the save ran", async () => {
  const state = typed();
  const saving = saveServer(state);
  changeForm(state, { name: "outro" });
  answers[0](true);
  expect(await saving).toBe("/home/u/.vund/mcp.json");
  expect([state.form.value.name, state.form.value.command]).toEqual(["outro", "docs-server"]);
});

it("empties once saved with nothing typed meanwhile", async () => {
  const state = typed();
  const saving = saveServer(state);
  answers[0](true);
  await saving;
  expect([state.form.value.name, state.form.value.command]).toEqual(["", ""]);
});

it("keeps the form as it was when the save is refused", async () => {
  const state = typed();
  const saving = saveServer(state);
  await settle();
  answers[0](false);
  expect(await saving).toBeNull();
  expect([state.form.value.name, state.form.value.command]).toEqual(["docs", "docs-server"]);
  expect(Object.values(state.errors.value)).toEqual(["Não foi possível gravar o arquivo."]);
});
