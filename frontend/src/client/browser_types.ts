// The project's managed browser (managed_browser_action).
// commands.test.ts checks them against the native declarations.

export type BrowserActionName = "snapshot" | "navigate" | "reload" | "back" | "click" | "fill" | "type" | "press" | "stop";

export type BrowserKey =
  | "Enter"
  | "Tab"
  | "Escape"
  | "ArrowDown"
  | "ArrowUp"
  | "ArrowLeft"
  | "ArrowRight"
  | "Backspace"
  | "Delete"
  | "Home"
  | "End"
  | "SelectAll";

export interface BrowserElement {
  tag: string;
  id: string | null;
  role: string | null;
  type: string | null;
  name: string | null;
  label: string | null;
}

// A page action's answer; "stop" answers `running` false and nothing of the page.
export interface BrowserReply {
  running: boolean;
  url?: string;
  title?: string;
  text?: string;
  elements?: BrowserElement[];
  screenshot?: string;
  width?: number;
  height?: number;
  // How the agent starts the browser's MCP server.
  mcpCommand: string;
  mcpArgs: string[];
}
