import { describe, expect, it } from "vitest";
import { decisionLine, readUiFrame, safestOption, uiAnswer, uiRefusal, type UiPrompt } from "./extension_ui";

const PERMISSION = ["Permitir uma vez", "Sempre neste projeto", "Negar"];

describe("the agent's extension frames", () => {
  const cases: [string, unknown, unknown][] = [
    [
      "a select waits for a pick, the refusal focused",
      { type: "extension_ui_request", id: "r1", method: "select", title: "O agente quer executar o comando: ls. Permitir?", options: PERMISSION },
      { kind: "prompt", request: { id: "r1", title: "O agente quer executar o comando: ls. Permitir?", message: null, options: PERMISSION, safe: 2, confirm: false } },
    ],
    [
      "a yes/no question",
      { type: "extension_ui_request", id: 4, method: "confirm", title: "Apagar?", message: "Três arquivos." },
      { kind: "prompt", request: { id: "4", title: "Apagar?", message: "Três arquivos.", options: ["Sim", "Não"], safe: 1, confirm: true } },
    ],
    ["a warning notice", { type: "extension_ui_request", id: "n", method: "notify", message: "Bloqueado: ler x", notifyType: "warning" }, { kind: "notify", level: "warning", text: "Bloqueado: ler x" }],
    ["a notice without a level", { type: "extension_ui_request", method: "notify", message: "oi" }, { kind: "notify", level: "info", text: "oi" }],
    ["a title frame", { type: "title", title: "  Corrigir o build  " }, { kind: "title", title: "Corrigir o build" }],
    ["a title through the prompts", { type: "extension_ui_request", id: "t", method: "setTitle", title: "Refatorar" }, { kind: "title", title: "Refatorar" }],
    ["a text input is refused at once", { type: "extension_ui_request", id: "i", method: "input", title: "Nome?" }, { kind: "refuse", id: "i" }],
    ["a select without options is refused", { type: "extension_ui_request", id: "s", method: "select", title: "?", options: [] }, { kind: "refuse", id: "s" }],
    ["a status line is ignored", { type: "extension_ui_request", id: "w", method: "setStatus", text: "…" }, { kind: "ignore" }],
    ["a blank title is ignored", { type: "title", title: " " }, { kind: "ignore" }],
    // The agent's title goes to the catalog and the sidebar: one short line, as a prompt's.
    ["a title of a megabyte is cut", { type: "title", title: "a".repeat(1_000_000) }, { kind: "title", title: "a".repeat(59) + "…" }],
    ["a title of many lines keeps its first", { type: "title", title: "\n  Corrigir\t o build \nrm -rf ~" }, { kind: "title", title: "Corrigir o build" }],
    ["a prompt's title of many lines keeps its first", { type: "extension_ui_request", id: "t", method: "setTitle", title: "Refatorar\n".repeat(3) }, { kind: "title", title: "Refatorar" }],
    ["any other frame is not one of these", { type: "message_update" }, null],
  ];
  for (const [name, frame, read] of cases) it(name, () => expect(readUiFrame(frame)).toEqual(read));
});

describe("the least destructive option", () => {
  const cases: [string[], number][] = [
    [PERMISSION, 2],
    [["Sim", "Não"], 1],
    [["Sempre", "Uma vez"], 1],
    [["Azul", "Verde"], 0],
    [["Sempre", "Todos"], 0],
  ];
  for (const [options, safe] of cases) it(options.join("/"), () => expect(safestOption(options)).toBe(safe));
});

describe("the answer sent back", () => {
  const select: UiPrompt = { id: "r1", title: "t", message: null, options: PERMISSION, safe: 2, confirm: false };
  const confirm: UiPrompt = { id: "c", title: "t", message: null, options: ["Sim", "Não"], safe: 1, confirm: true };
  it("names the option picked", () => expect(uiAnswer(select, 0)).toEqual({ type: "extension_ui_response", id: "r1", value: "Permitir uma vez" }));
  it("cancels when nothing was picked", () => expect(uiAnswer(select, null)).toEqual({ type: "extension_ui_response", id: "r1", cancelled: true }));
  it("answers a question with yes or no", () => {
    expect(uiAnswer(confirm, 0)).toEqual({ type: "extension_ui_response", id: "c", confirmed: true });
    expect(uiAnswer(confirm, 1)).toEqual({ type: "extension_ui_response", id: "c", confirmed: false });
  });
  it("refuses a prompt it cannot show", () => expect(uiRefusal("i")).toEqual({ type: "extension_ui_response", id: "i", cancelled: true }));
  it.each([
    [{ ...select, title: "Executar rm -rf build?" }, 0, "Executar rm -rf build? — Resposta: Permitir uma vez"],
    [{ ...select, title: "Executar rm -rf build?" }, null, "Executar rm -rf build? — Resposta: recusado, sem escolha"],
    [{ ...confirm, title: "Apagar?", message: "A pasta build some." }, 1, "Apagar? A pasta build some. — Resposta: Não"],
    [{ ...select, title: "" }, 2, "O agente perguntou — Resposta: Negar"],
  ])("keeps one line per decision %#", (prompt, picked, line) => expect(decisionLine(prompt, picked)).toBe(line));
});
