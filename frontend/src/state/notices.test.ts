import { afterEach, expect, it } from "vitest";
import { dialogNotices, enterNoticePage, leaveNoticePage, noticeMark, notices, notify } from "./app";

afterEach(() => {
  notices.value = [];
});

it("a notice goes with the page that raised it, and the workspace's stay", () => {
  notify("error", "antes de tudo");
  enterNoticePage("settings:catalog");
  notify("error", "Informe o arquivo da cópia a restaurar.", "catalog-restore");
  notify("warning", "Uma sessão aguarda sua aprovação.", "approval:s1", { lasting: true, action: { label: "Abrir", run: () => {} } });
  // The manager opened over it: its notices are its own.
  enterNoticePage("manager:mcp");
  notify("error", "servidor inválido");
  leaveNoticePage("manager:mcp");
  expect(notices.value.map((n) => n.text)).toEqual(["antes de tudo", "Informe o arquivo da cópia a restaurar.", "Uma sessão aguarda sua aprovação."]);
  leaveNoticePage("settings:catalog");
  expect(notices.value.map((n) => n.text)).toEqual(["antes de tudo", "Uma sessão aguarda sua aprovação."]);
  // With no page left on screen, a new notice is the workspace's.
  notify("error", "depois");
  expect(notices.value.at(-1)?.page).toBeNull();
});

it("a dialog shows the workspace's errors and actions from before it opened, and its own news, not the workspace's", () => {
  notify("info", 'Projeto "Loja" criado.');
  notify("error", "antes");
  notify("warning", "Uma sessão aguarda sua aprovação.", "approval:s1", { lasting: true, action: { label: "Abrir", run: () => {} } });
  const mark = noticeMark();
  notify("info", "Servidor salvo.");
  expect(dialogNotices(notices.value, mark).map((n) => n.text)).toEqual(["antes", "Uma sessão aguarda sua aprovação.", "Servidor salvo."]);
});
