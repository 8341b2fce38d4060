// The browser panel's pure rules: what the address bar sends, where a click
// on the shown screenshot lands in the page, the MCP entry that hands the
// same browser to the agent, and what is said before a first try when the
// Node.js on the tool path is too old for the browser's host.
import type { BrowserReply } from "../client/browser_types";
import type { DiagramStatus } from "../client/codemap_types";
import type { SaveMcpServerRequest } from "../client/mcp_types";

export const PAGE_WIDTH = 1280;
export const PAGE_HEIGHT = 800;
export const MCP_SERVER_NAME = "tarvo-browser";

// The address as typed, with "https://" put before a bare host name (a
// "host:port" is no scheme); the browser itself refuses anything but http
// and https.
export function addressOf(typed: string): string | null {
  const text = typed.trim();
  if (text === "") return null;
  return /^[a-z][a-z0-9+.-]*:(?!\d)/i.test(text) ? text : `https://${text}`;
}

// A click at (x, y) on the screenshot shown at `shown` size, in page pixels,
// kept inside the page.
export function pagePoint(
  x: number,
  y: number,
  shown: { width: number; height: number },
  page: { width: number; height: number } = { width: PAGE_WIDTH, height: PAGE_HEIGHT },
): { x: number; y: number } | null {
  if (!(shown.width > 0 && shown.height > 0) || !Number.isFinite(x) || !Number.isFinite(y)) return null;
  const clamp = (value: number, most: number) => Math.min(most, Math.max(0, Math.round(value)));
  return { x: clamp((x * page.width) / shown.width, page.width), y: clamp((y * page.height) / shown.height, page.height) };
}

// The project-scope MCP entry that starts the browser's MCP server the way
// the native side said.
export function mcpServerRequest(reply: Pick<BrowserReply, "mcpCommand" | "mcpArgs">, projectPath: string, binary: string | null): SaveMcpServerRequest {
  return {
    binary,
    scope: "project",
    projectPath,
    name: MCP_SERVER_NAME,
    transport: "stdio",
    command: reply.mcpCommand,
    args: [...reply.mcpArgs],
    cwd: null,
    env: null,
    url: null,
    headers: null,
    timeout: null,
  };
}

// The screenshot as an image address, or null when the reply has none.
export function screenshotSource(reply: BrowserReply | null): string | null {
  return reply?.running && reply.screenshot ? `data:image/jpeg;base64,${reply.screenshot}` : null;
}

// The browser's host runs on Node.js 22 or later.
export const NODE_MAJOR = 22;
const INSTALL = "Instale-o em https://nodejs.org/en/download e reabra o Tarvo.";

// Said before the first action when the Node.js that the tool path offers
// (as the diagram status found it) cannot run the browser's host; null when
// it can, or when nothing is known yet. The browser looks in the same
// folders, so this is a warning and not a lock: the action's own answer
// stays the last word.
export function nodeNotice(node: Pick<DiagramStatus, "nodeAvailable" | "nodeVersion"> | null): string | null {
  if (!node) return null;
  if (!node.nodeAvailable || !node.nodeVersion) {
    return `O browser gerenciado precisa do Node.js ${NODE_MAJOR} ou superior, e nenhum Node.js recente foi encontrado no PATH. ${INSTALL}`;
  }
  const major = Number(/^v?(\d+)/.exec(node.nodeVersion.trim())?.[1]);
  if (Number.isFinite(major) && major >= NODE_MAJOR) return null;
  return `O browser gerenciado precisa do Node.js ${NODE_MAJOR} ou superior; o encontrado no PATH é o ${node.nodeVersion}. ${INSTALL}`;
}
