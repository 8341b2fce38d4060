// @vitest-environment jsdom
// A paste that holds the end of a bracketed paste (ESC[201~) must not end the
// bracket early: the shell would run what follows as typed. Through the real
// xterm.js, the shell's bracketed paste mode on, each way of pasting into a
// terminal (the page's paste event, as from the keys, a middle click or the
// menu; the Colar button and Ctrl+Shift+V, through the clipboard) sends the
// text in one bracket, with no marker of its own inside.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeAll, expect, it, vi } from "vitest";
import { useBridge, type BridgeEvent } from "../client/bridge";
import { activeTerminal, listenToTerminals, terminals } from "../terminal/terminals";
import { terminalPanel } from "../state/workspace";

// The terminal mounts once xterm.js's module is in, which a busy machine
// can hold past waitFor's 1 s: a hang guard only, within the suite's time-out.
const SETTLED = { timeout: 20_000 };

const START = "\x1b[200~";
const END = "\x1b[201~";
// An end marker, a start marker, and an end marker that taking out an inner
// one would join together.
const PASTED = `echo a${END}touch gone\n${START}b\x1b[20${END}1~c`;
const SENT = `${START}echo atouch gone\rbc${END}`;

const writes: string[] = [];
let shellOutput: ((event: BridgeEvent) => void) | null = null;
const root = document.createElement("div");
document.body.append(root);

beforeAll(() => {
  globalThis.ResizeObserver ??= class { observe() {} disconnect() {} unobserve() {} } as unknown as typeof ResizeObserver;
  window.matchMedia ??= (() => ({ matches: false, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {} })) as unknown as typeof window.matchMedia;
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: { readText: async () => PASTED } });
});

afterEach(() => {
  act(() => render(null, root));
  useBridge(null);
  terminals.value = [];
});

// A terminal whose shell has asked for bracketed paste (as bash's readline
// does at each prompt), that output written.
async function bracketingTerminal(): Promise<HTMLTextAreaElement> {
  useBridge({
    invoke: async (cmd: string, args?: Record<string, unknown>) => {
      if (cmd === "terminal_write") writes.push((args as { request: { data: string } }).request.data);
      return null;
    },
    listen: async (event: string, handler: (event: BridgeEvent) => void) => {
      if (event === "tarvo://terminal") shellOutput = handler;
      return () => {};
    },
  });
  await listenToTerminals();
  const { TerminalPanel } = await import("./Terminals");
  terminals.value = [{ id: "t1", title: "p 1", shell: "/bin/bash", exitCode: null }];
  activeTerminal.value = "t1";
  terminalPanel.value = true;
  await act(async () => render(<TerminalPanel />, root));
  const textarea = await vi.waitFor(() => {
    const found = root.querySelector<HTMLTextAreaElement>(".xterm-helper-textarea");
    if (!found) throw new Error("no terminal yet");
    return found;
  }, SETTLED);
  writes.length = 0;
  shellOutput!({ event: "tarvo://terminal", id: 1, payload: { id: "t1", data: "\x1b[?2004h$ " } });
  // The acknowledgement (a write with no data) says it is written.
  await vi.waitFor(() => expect(writes).toContain(""), SETTLED);
  writes.length = 0;
  return textarea;
}

it("a paste event sends the text in one bracket, without the markers it held", async () => {
  const textarea = await bracketingTerminal();
  const paste = new Event("paste", { bubbles: true, cancelable: true }) as ClipboardEvent;
  Object.defineProperty(paste, "clipboardData", { value: { getData: (kind: string) => (kind === "text/plain" ? PASTED : "") } });
  act(() => void textarea.dispatchEvent(paste));
  await vi.waitFor(() => expect(writes.length).toBeGreaterThan(0), SETTLED);
  expect(writes).toEqual([SENT]);
});

it("the Colar button sends the clipboard's text in one bracket, without the markers it held", async () => {
  await bracketingTerminal();
  const button = [...root.querySelectorAll("button")].find((b) => b.textContent?.trim() === "Colar")!;
  await act(async () => button.click());
  await vi.waitFor(() => expect(writes.length).toBeGreaterThan(0), SETTLED);
  expect(writes).toEqual([SENT]);
});

// xterm.js has no drop handler and sends from the text area's input only
// what was typed: a text dropped on the terminal (put into the text area by
// the window, as it does with a drop on a text field) reaches the shell not
// at all, and never with its markers, should a later xterm.js send it.
it("a text dropped on the terminal never reaches the shell with the markers it held", async () => {
  const textarea = await bracketingTerminal();
  const dropped = { getData: (kind: string) => (kind === "text/plain" || kind === "text" ? PASTED : ""), types: ["text/plain"] };
  for (const target of [textarea, root.querySelector(".xterm-screen")!, root.querySelector(".xterm")!])
    for (const kind of ["dragenter", "dragover", "drop"]) {
      const event = new Event(kind, { bubbles: true, cancelable: true });
      Object.defineProperty(event, "dataTransfer", { value: dropped });
      act(() => void target.dispatchEvent(event));
    }
  act(() => {
    textarea.value += PASTED;
    textarea.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertFromDrop", data: PASTED }));
  });
  // A key typed after it: once the shell has it, all sent before is there.
  act(() => void textarea.dispatchEvent(new KeyboardEvent("keydown", { key: "x", code: "KeyX", keyCode: 88, bubbles: true, cancelable: true })));
  await vi.waitFor(() => expect(writes).toContain("x"), SETTLED);
  for (const sent of writes) expect(sent === SENT || !/(?:\x1b\[|\x9b)20[01]~/.test(sent), JSON.stringify(sent)).toBe(true);
});
