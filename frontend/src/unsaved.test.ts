// @vitest-environment jsdom
// What the window's close guard hears of unsaved work: each edited file not
// saved, the permission policy changed and not saved, a templates document
// being edited, a chat's messages that a refused save left unsaved, a server
// typed into the MCP add form, an agent binary or Hindsight address typed in
// Settings and not saved; nothing when all is saved.
import { afterEach, expect, it } from "vitest";
import { changePolicy, editorStore, type PolicyStore } from "./policy/store";
import { keepEditedText } from "./templates/store";
import { answerUnsavedQuestions } from "./unsaved";
import { fileKey, openFiles } from "./state/workspace";
import { chatFor } from "./state/chat";
import { enabled, qualityConfig, qualityProject } from "./quality/store";
import { changeForm, serverForm } from "./manager/mcp_store";
import { emptyMcpForm } from "./manager/mcp_form";
import { agentBinary } from "./state/layout";
import { backupDestination, binaryDraft, dropSettingsDrafts, keepHindsightDraft, restoreSource } from "./state/settings";

let store: PolicyStore | null = null;

afterEach(() => {
  if (store) store.dirty.value = false;
  openFiles.value = [];
  keepEditedText("/t", null);
  chatFor("sessão-recusada").conflict.value = false;
});

it("names each piece of unsaved work, one a line, and nothing when all is saved", () => {
  answerUnsavedQuestions();
  openFiles.value = [{ key: fileKey("/p", "a.ts"), root: "/p", path: "a.ts", dirty: false }];
  expect(window.__TARVO_UNSAVED__!()).toBe("");
  openFiles.value = [
    { key: fileKey("/p", "a.ts"), root: "/p", path: "a.ts", dirty: true },
    { key: fileKey("/p", "b.ts"), root: "/p", path: "b.ts", dirty: false },
  ];
  store = editorStore("/q");
  changePolicy(store, { defaults: { read: "ask", edit: "ask", shell: "ask", network: "ask", mcp: "ask", delegate: "ask", other: "ask" }, preset: "personalizado", roles: {}, rules: [], version: 1 });
  keepEditedText("/t", "{}");
  chatFor("sessão-recusada").conflict.value = true;
  expect(window.__TARVO_UNSAVED__!().split("\n")).toEqual([
    "a.ts (/p)",
    "a política de permissões de /q",
    "os templates de prompt de /t",
    "a conversa da sessão sessão-recusada",
  ]);
});

// The quality approval ticked and not approved is named too: a close would
// lose it as it would an edited file.
it("names the quality approval edited and not saved", () => {
  answerUnsavedQuestions();
  qualityProject.value = "/k";
  qualityConfig.value = { enabled: false, checks: [], availableChecks: [{ name: "lint", command: "eslint ." }] };
  enabled.value = false;
  expect(window.__TARVO_UNSAVED__!()).toBe("");
  enabled.value = true;
  expect(window.__TARVO_UNSAVED__!()).toBe("a aprovação das verificações de qualidade de /k");
  qualityConfig.value = null;
  enabled.value = false;
});

// The manager's add-server form is kept for the window's life, so a close
// would lose what was typed in it; blanks and choices alone are nothing.
it("names the MCP server being added while its form holds typed text", () => {
  answerUnsavedQuestions();
  const form = serverForm();
  changeForm(form, { transport: "http", scope: "project", url: "  " });
  expect(window.__TARVO_UNSAVED__!()).toBe("");
  changeForm(form, { url: "https://mcp.example/" });
  expect(window.__TARVO_UNSAVED__!()).toBe("o servidor MCP sendo adicionado");
  changeForm(form, { name: "web" });
  expect(window.__TARVO_UNSAVED__!()).toBe("o servidor MCP web sendo adicionado");
  form.form.value = { ...emptyMcpForm };
  expect(window.__TARVO_UNSAVED__!()).toBe("");
});

// Settings keep what was typed for the window's life: a binary or address
// typed to be saved is named until it is; the catalog's copy paths, typed
// only to act on, and typing that matches what is saved are nothing.
it("names the agent binary and the Hindsight address typed and not saved", () => {
  answerUnsavedQuestions();
  agentBinary.value = "/usr/bin/vund";
  binaryDraft.value = "/usr/bin/vund ";
  keepHindsightDraft("/usr/bin/vund", { typed: "http://127.0.0.1:8888", over: "http://127.0.0.1:8888" });
  backupDestination.value = "/tmp/copia.sqlite3";
  restoreSource.value = "/tmp/antiga.sqlite3";
  expect(window.__TARVO_UNSAVED__!()).toBe("");
  binaryDraft.value = "/opt/vund";
  keepHindsightDraft("/usr/bin/vund", { typed: "http://127.0.0.1:9000", over: "http://127.0.0.1:8888" });
  expect(window.__TARVO_UNSAVED__!().split("\n")).toEqual([
    "o binário do agente digitado nas configurações",
    "o endereço do servidor Hindsight digitado nas configurações",
  ]);
  // Typed under another binary, it is not this one's, but a close loses it all the same.
  agentBinary.value = "/opt/outro";
  binaryDraft.value = null;
  expect(window.__TARVO_UNSAVED__!()).toBe("o endereço do servidor Hindsight digitado nas configurações para o binário /usr/bin/vund");
  // Typed under several binaries, each is named with its own, the one in use
  // (here the default one) as well.
  agentBinary.value = "";
  keepHindsightDraft("", { typed: "http://10.0.0.2:8888", over: "http://127.0.0.1:8888" });
  expect(window.__TARVO_UNSAVED__!().split("\n")).toEqual([
    "o endereço do servidor Hindsight digitado nas configurações para o binário /usr/bin/vund",
    "o endereço do servidor Hindsight digitado nas configurações para o binário padrão",
  ]);
  dropSettingsDrafts();
  agentBinary.value = "";
  expect(window.__TARVO_UNSAVED__!()).toBe("");
});
