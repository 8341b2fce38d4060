// @vitest-environment jsdom
// An Ollama status the native side could not read leaves the waiting text:
// the page says why, and Atualizar asks again.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../../client/bridge";
import { ProvidersPage } from "./ProvidersPage";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const REFUSED = "O processo do Ollama não pôde ser iniciado.";

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
});

it("shows why the Ollama status could not be read, then the status once it can", async () => {
  let answers: (() => Promise<unknown>)[] = [() => Promise.reject(new Error(REFUSED))];
  useBridge({
    invoke: async (cmd) => {
      if (cmd === "get_ollama_status") return answers.shift()!();
      if (cmd === "list_provider_accounts") return { accounts: [] };
      return null;
    },
    listen: async () => () => {},
  });
  act(() => render(<ProvidersPage />, root));
  await settle();
  const block = () => root.querySelector("[data-testid=ollama-status]")!.textContent;
  expect(block()).not.toContain("Consultando…");
  expect(root.querySelector("[data-testid=ollama-error]")?.textContent).toContain(REFUSED);
  answers = [async () => ({ installed: false, running: false, version: null, models: [], error: null })];
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=ollama-refresh]")!.click());
  await settle();
  expect(block()).toBe("O Ollama não está instalado.");
  expect(root.querySelector("[data-testid=ollama-error]")).toBeNull();
});
