// @vitest-environment jsdom
// A server half typed in the add form (a command, its arguments, the keys
// in its environment) outlives the MCP page leaving the screen: another page
// of the manager, or the manager closed, and it is there again on return.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it } from "vitest";
import { useBridge } from "../../client/bridge";
import { McpPage } from "./McpPage";

const root = document.createElement("div");
document.body.append(root);
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
const field = (name: string) => root.querySelector<HTMLInputElement | HTMLTextAreaElement>(`[data-testid=mcp-${name}]`);

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
});

function type(name: string, text: string): void {
  const input = field(name)!;
  act(() => {
    input.value = text;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

it("keeps what was typed in the add form when the page leaves the screen and comes back", async () => {
  useBridge({
    invoke: async (cmd: string) => {
      if (cmd === "list_mcp_servers") return { servers: [], warnings: [], userConfigPath: "/home/u/.vund/mcp.json" };
      throw new Error(`unexpected ${cmd}`);
    },
    listen: async () => () => {},
  });
  act(() => render(<McpPage />, root));
  await settle();
  act(() => root.querySelector<HTMLButtonElement>("[data-testid=mcp-add]")!.click());
  type("name", "busca");
  type("command", "npx");
  type("env", "API_KEY=segredo");
  // Another page of the manager: this one goes from the screen.
  act(() => render(null, root));
  act(() => render(<McpPage />, root));
  await settle();
  expect(field("name")?.value).toBe("busca");
  expect(field("command")?.value).toBe("npx");
  expect(field("env")?.value).toBe("API_KEY=segredo");
});
