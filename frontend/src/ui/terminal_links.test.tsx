// @vitest-environment jsdom
// A link a program prints in a terminal (an OSC 8 hyperlink) opens in the
// desktop's browser through the window's opener, as the chat's links do:
// never by a window.open of the page (the window opens no second window, so
// the click did nothing after an English question of the web view).
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it, vi } from "vitest";
import { useBridge } from "../client/bridge";
import { activeTerminal, terminals } from "../terminal/terminals";
import { terminalPanel } from "../state/workspace";

// The terminal mounts once xterm.js's module is in, which a busy machine
// can hold past waitFor's 1 s: a hang guard only, within the suite's time-out.
const SETTLED = { timeout: 20_000 };

interface Options {
  linkHandler?: { activate: (event: MouseEvent, uri: string, range: unknown) => void; allowNonHttpProtocols?: boolean };
}
const made: Options[] = [];

vi.mock("@xterm/xterm", () => ({
  Terminal: class {
    options: Record<string, unknown>;
    constructor(options: Options) {
      made.push(options);
      this.options = { ...options };
    }
    loadAddon() {}
    open() {}
    attachCustomKeyEventHandler() {}
    onData() {
      return { dispose() {} };
    }
    write(_data: string, done?: () => void) {
      done?.();
    }
    focus() {}
    dispose() {}
  },
}));
vi.mock("@xterm/addon-fit", () => ({ FitAddon: class { proposeDimensions() { return undefined; } fit() {} } }));
vi.mock("@xterm/xterm/css/xterm.css", () => ({}));

const root = document.createElement("div");
document.body.append(root);

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  terminals.value = [];
});

it("hands a terminal's link to the desktop through the opener, never to window.open", async () => {
  globalThis.ResizeObserver ??= class { observe() {} disconnect() {} unobserve() {} } as unknown as typeof ResizeObserver;
  const calls: [string, unknown][] = [];
  useBridge({ invoke: async (cmd: string, args: unknown) => (calls.push([cmd, args]), null), listen: async () => 1 } as never);
  const opened = vi.spyOn(window, "open").mockReturnValue(null);
  const asked = vi.spyOn(window, "confirm").mockReturnValue(true);
  const { TerminalPanel } = await import("./Terminals");
  terminals.value = [{ id: "t1", title: "p 1", shell: "/bin/sh", exitCode: null }];
  activeTerminal.value = "t1";
  terminalPanel.value = true;
  await act(async () => render(<TerminalPanel />, root));
  await vi.waitFor(() => expect(made.length).toBe(1), SETTLED);
  const links = made[0].linkHandler;
  expect(links).toBeDefined();
  expect(links!.allowNonHttpProtocols ?? false).toBe(false);
  await act(async () => links!.activate(new MouseEvent("click"), "https://example.org/a?b=c", {}));
  expect(opened).not.toHaveBeenCalled();
  expect(asked).not.toHaveBeenCalled();
  expect(calls.filter(([cmd]) => cmd === "plugin:opener|open_url")).toEqual([["plugin:opener|open_url", { url: "https://example.org/a?b=c" }]]);
});
