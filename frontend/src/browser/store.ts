// The browser panel's state for the open project: the page as the last
// action left it, what the user is typing, the agent's MCP entry, and what
// is known of Node.js before a first try. One action at a time; an answer
// for another project than the one shown now is dropped.
import { signal } from "@preact/signals";
import { browserApi } from "../client/browser";
import { codeMapApi } from "../client/codemap";
import { mcpApi } from "../client/mcp";
import type { BrowserKey, BrowserReply } from "../client/browser_types";
import { attempt } from "../state/app";
import { binary } from "../state/manager";
import { addressOf, mcpServerRequest, nodeNotice } from "./model";

export const browserProject = signal<string | null>(null);
export const page = signal<BrowserReply | null>(null);
export const busy = signal(false);
export const address = signal("");
export const selector = signal("");
export const fieldText = signal("");
export const connected = signal<string | null>(null);
// Said before the first try when the tool path's Node.js is too old.
export const nodeWarning = signal<string | null>(null);

// The address bar is the user's while they edit it (text changed and not
// sent, or the field focused): an answer meanwhile only notes the page's
// address, which the bar takes once they are done. `edits` tells a
// navigation's answer whether it still answers the text in the bar.
let pageAddress = "";
let addressEdited = false;
let addressFocused = false;
let edits = 0;

const SCOPE = "browser";

// Shows the panel for `project`, forgetting another project's page.
export function showProject(project: string): void {
  if (browserProject.value === project) return;
  browserProject.value = project;
  page.value = null;
  connected.value = null;
  address.value = "";
  pageAddress = "";
  addressEdited = false;
  nodeWarning.value = null;
  void checkNode(project);
}

// Which Node.js the tool path offers, asked through the diagram status
// (which only looks): its failure leaves the panel as it was.
async function checkNode(project: string): Promise<void> {
  try {
    const status = await codeMapApi.diagramStatus(project);
    if (browserProject.value === project) nodeWarning.value = nodeNotice(status);
  } catch {
    // The browser's own answer will say what is wrong.
  }
}

export function typeAddress(text: string): void {
  address.value = text;
  addressEdited = true;
  edits += 1;
}

export function focusAddress(focused: boolean): void {
  addressFocused = focused;
  if (!focused && !addressEdited && pageAddress !== "") address.value = pageAddress;
}

// `sent` is the edit count when the bar's text went out as a navigation.
async function run(project: string, work: () => Promise<BrowserReply>, sent: number | null = null): Promise<void> {
  if (busy.value) return;
  busy.value = true;
  const reply = await attempt(work, SCOPE);
  busy.value = false;
  if (!reply || browserProject.value !== project) return;
  page.value = reply;
  if (!reply.running || !reply.url) return;
  pageAddress = reply.url;
  if (sent === edits) addressEdited = false;
  if (sent === edits || (!addressEdited && !addressFocused)) address.value = reply.url;
}

export const snapshot = (project: string) => run(project, () => browserApi.snapshot(project));
export const back = (project: string) => run(project, () => browserApi.back(project));
export const reload = (project: string) => run(project, () => browserApi.reload(project));
export const stop = (project: string) => run(project, () => browserApi.stop(project));
export const clickAt = (project: string, x: number, y: number) => run(project, () => browserApi.clickAt(project, x, y));
export const press = (project: string, key: BrowserKey, shift = false) => run(project, () => browserApi.press(project, key, shift));

export function navigate(project: string): Promise<void> {
  const url = addressOf(address.value);
  if (!url) return Promise.resolve();
  return run(project, () => browserApi.navigate(project, url), edits);
}

export function fill(project: string): Promise<void> {
  return run(project, () => browserApi.fill(project, selector.value, fieldText.value));
}

export function clickSelector(project: string): Promise<void> {
  return run(project, () => browserApi.clickSelector(project, selector.value));
}

export function typeText(project: string): Promise<void> {
  return run(project, () => browserApi.type(project, fieldText.value));
}

// Saves the browser's MCP server in the project's MCP file, from the command
// line of the last answer (a snapshot first when there is none yet).
export async function connectAgent(project: string): Promise<void> {
  if (!page.value) await snapshot(project);
  const reply = page.value;
  if (!reply || browserProject.value !== project) return;
  const saved = await attempt(() => mcpApi.ensure(mcpServerRequest(reply, project, binary())), SCOPE);
  if (saved && browserProject.value === project) {
    connected.value = saved.created
      ? `Servidor MCP do browser salvo em ${saved.configPath}.`
      : `O servidor MCP do browser já estava em ${saved.configPath}.`;
  }
}
