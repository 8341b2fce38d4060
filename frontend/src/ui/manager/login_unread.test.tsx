// @vitest-environment jsdom
// A login whose status can no longer be read is not shown as one still
// followed: its answer field closes and Cancelar still ends it. A read or an
// answer that comes back after the login was cancelled changes nothing.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useBridge } from "../../client/bridge";
import { ProvidersPage } from "./ProvidersPage";

const root = document.createElement("div");
document.body.append(root);
const UNREAD = "Não foi possível ler o login.";
let asked: { cmd: string; args: unknown }[] = [];
let reads: ((error: string) => void)[] = [];
let sent: (() => void)[] = [];

const settle = (ms = 0) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const find = <T extends Element = HTMLElement>(id: string) => root.querySelector<T>(`[data-testid=${id}]`);
const click = (id: string) => act(() => find<HTMLButtonElement>(id)!.click());

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  asked = [];
  reads = [];
  sent = [];
  useBridge({
    invoke: (cmd, args) => {
      asked.push({ cmd, args });
      if (cmd === "start_provider_login") return Promise.resolve({ id: "login-1", output: "Código: ", done: false, success: null });
      if (cmd === "provider_login_status") return new Promise((_, reject) => reads.push((error) => reject(new Error(error))));
      if (cmd === "provider_login_input") return new Promise((resolve) => sent.push(() => resolve({ id: "login-1", output: "Código: ***", done: false, success: null })));
      if (cmd === "list_provider_accounts") return Promise.resolve({ accounts: [] });
      return Promise.resolve(null);
    },
    listen: async () => () => {},
  });
  act(() => render(<ProvidersPage />, root));
  await settle();
  act(() => {
    find<HTMLInputElement>("login-provider")!.value = "openai";
    find("login-provider")!.dispatchEvent(new Event("input", { bubbles: true }));
  });
  click("login-start");
  await settle();
  await settle(500);
  expect(reads).toHaveLength(1);
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  vi.useRealTimers();
});

it("closes the answer of a login it can no longer read and still cancels it", async () => {
  reads[0](UNREAD);
  await settle();
  expect(find("login-error")?.textContent).toBe(UNREAD);
  expect(find<HTMLInputElement>("login-answer")!.disabled).toBe(true);
  expect(find<HTMLButtonElement>("login-send")!.disabled).toBe(true);
  expect(find("login-unfollowed")?.textContent).toContain("não é mais acompanhado");
  expect(find("login-cancel")!.textContent).toBe("Cancelar");
  click("login-cancel");
  await settle();
  expect(asked.filter((a) => a.cmd === "cancel_provider_login").map((a) => a.args)).toEqual([{ id: "login-1" }]);
  expect(find("login-job")).toBeNull();
});

it("says nothing of a read that fails after its login was cancelled", async () => {
  click("login-cancel");
  await settle();
  reads[0]("O login foi encerrado.");
  await settle();
  expect(find("login-error")).toBeNull();
  expect(find("login-job")).toBeNull();
});

it("does not bring back a cancelled login when its answer comes back", async () => {
  act(() => {
    find<HTMLInputElement>("login-answer")!.value = "segredo";
    find("login-answer")!.dispatchEvent(new Event("input", { bubbles: true }));
  });
  click("login-send");
  click("login-cancel");
  await settle();
  sent[0]();
  await settle(500);
  expect(find("login-job")).toBeNull();
  expect(asked.filter((a) => a.cmd === "provider_login_status")).toHaveLength(1);
});
