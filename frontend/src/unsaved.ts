// What the user changed in the window and has not saved, one line each: the
// window asks before a close would lose it (window.__TARVO_UNSAVED__, which
// the window's close guard reads).
import { unsavedPolicy } from "./policy/store";
import { unsavedQuality } from "./quality/store";
import { unsavedTemplates } from "./templates/store";
import { openFiles } from "./state/workspace";
import { unsavedConversations } from "./state/chat";
import { unsavedServerForm } from "./manager/mcp_store";
import { unsavedSettings } from "./state/settings";

export function unsavedWork(): string[] {
  const policy = unsavedPolicy();
  const server = unsavedServerForm();
  return [
    ...openFiles.value.filter((f) => f.dirty).map((f) => `${f.path} (${f.root})`),
    ...(policy !== null ? [`a política de permissões de ${policy}`] : []),
    ...unsavedTemplates().map((root) => `os templates de prompt de ${root}`),
    ...unsavedConversations().map((title) => `a conversa da sessão ${title}`),
    ...unsavedQuality().map((root) => `a aprovação das verificações de qualidade de ${root}`),
    ...(server !== null ? [server ? `o servidor MCP ${server} sendo adicionado` : "o servidor MCP sendo adicionado"] : []),
    ...unsavedSettings(),
  ];
}

declare global {
  interface Window {
    __TARVO_UNSAVED__?: () => string;
  }
}

export function answerUnsavedQuestions(): void {
  window.__TARVO_UNSAVED__ = () => unsavedWork().join("\n");
}
