// The project's managed browser: each call runs one action in the browser
// that the agent also drives and answers the page as it then stands.
import type { BrowserCommands } from "./commands";
import type { BrowserKey } from "./browser_types";
import { commandsOf } from "./typed";

const call = commandsOf<BrowserCommands>();

export const browserApi = {
  snapshot: (root: string) => call("managed_browser_action", { root, action: "snapshot" }),
  navigate: (root: string, url: string) => call("managed_browser_action", { root, action: "navigate", args: { url } }),
  back: (root: string) => call("managed_browser_action", { root, action: "back" }),
  reload: (root: string) => call("managed_browser_action", { root, action: "reload" }),
  clickAt: (root: string, x: number, y: number) => call("managed_browser_action", { root, action: "click", args: { x, y } }),
  clickSelector: (root: string, selector: string) =>
    call("managed_browser_action", { root, action: "click", args: { selector } }),
  fill: (root: string, selector: string, text: string) =>
    call("managed_browser_action", { root, action: "fill", args: { selector, text } }),
  type: (root: string, text: string) => call("managed_browser_action", { root, action: "type", args: { text } }),
  press: (root: string, key: BrowserKey, shift = false) =>
    call("managed_browser_action", { root, action: "press", args: shift ? { key, shift } : { key } }),
  stop: (root: string) => call("managed_browser_action", { root, action: "stop" }),
};
