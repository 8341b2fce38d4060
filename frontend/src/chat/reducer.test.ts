import { describe, expect, it } from "vitest";
import { emptyView, endTurn, fromMessages, reduceFrames, reduceOwnedFrames, userMessage, withDecision, withoutUserPrompt, withUserPrompt, type ChatView } from "./reducer";
import type { VundFrame } from "../client/agent_types";

// What the view shows, without keys.
function shown(frames: VundFrame[]) {
  const view = reduceFrames(emptyView, frames, 1000);
  return { items: view.items.map(({ key: _key, ...rest }) => rest), messages: view.messages, running: view.running };
}

const delta = (text: string): VundFrame => ({ type: "message_update", assistantMessageEvent: { type: "text_delta", delta: text } });

// Frames in, what the view shows out.
const table: { name: string; frames: VundFrame[]; items: unknown[]; messages?: unknown[]; running?: boolean }[] = [
  {
    name: "text deltas stream into one assistant item, kept as a message at the end",
    frames: [{ type: "agent_start" }, delta("Olá, "), delta("mundo")],
    items: [{ kind: "assistant", text: "Olá, mundo", thinking: "", streaming: true, error: null }],
    messages: [],
    running: true,
  },
  {
    name: "agent_end without message_end keeps the streamed text as the assistant's message",
    frames: [{ type: "agent_start" }, delta("a"), delta("b"), { type: "agent_end", messages: [] }],
    items: [{ kind: "assistant", text: "ab", thinking: "", streaming: false, error: null }],
    messages: [{ role: "assistant", content: [{ type: "text", text: "ab" }], timestamp: 1000 }],
    running: false,
  },
  {
    name: "message_end replaces the streamed text with the final message",
    frames: [
      { type: "message_start", message: { role: "assistant" } },
      delta("parcial"),
      { type: "message_end", message: { role: "assistant", content: [{ type: "text", text: "final" }], timestamp: 5 } },
      { type: "agent_end" },
    ],
    items: [{ kind: "assistant", text: "final", thinking: "", streaming: false, error: null }],
    messages: [{ role: "assistant", content: [{ type: "text", text: "final" }], timestamp: 5 }],
  },
  {
    name: "an assistant error message is shown",
    frames: [{ type: "message_end", message: { role: "assistant", content: [], errorMessage: "limite de uso" } }],
    items: [{ kind: "assistant", text: "", thinking: "", streaming: false, error: "limite de uso" }],
  },
  {
    name: "tool executions pair start and end by call id",
    frames: [
      { type: "tool_execution_start", toolCallId: "t1", toolName: "bash", args: { command: "ls" } },
      { type: "tool_execution_end", toolCallId: "t1", toolName: "bash", result: { content: "a.txt" }, isError: false },
    ],
    items: [{ kind: "tool", toolCallId: "t1", name: "bash", args: { command: "ls" }, result: { content: "a.txt" }, isError: false, running: false }],
  },
  {
    name: "a tool's progress shows its partial result while it runs",
    frames: [
      { type: "tool_execution_start", toolCallId: "t2", toolName: "bash" },
      { type: "tool_execution_update", toolCallId: "t2", toolName: "bash", partialResult: "meio" },
    ],
    items: [{ kind: "tool", toolCallId: "t2", name: "bash", args: null, result: "meio", isError: false, running: true }],
  },
  {
    name: "thinking deltas stream beside the text",
    frames: [{ type: "message_update", assistantMessageEvent: { type: "thinking_delta", delta: "hmm" } }, delta("ok")],
    items: [{ kind: "assistant", text: "ok", thinking: "hmm", streaming: true, error: null }],
  },
  {
    name: "a failed tool stays marked as an error",
    frames: [{ type: "tool_execution_end", toolCallId: "t9", toolName: "read", result: "ENOENT", isError: true }],
    items: [{ kind: "tool", toolCallId: "t9", name: "read", args: null, result: "ENOENT", isError: true, running: false }],
  },
  {
    name: "a refused command shows its error text",
    frames: [{ type: "response", command: "set_model", success: false, error: "modelo desconhecido" }],
    items: [{ kind: "error", text: "set_model: modelo desconhecido" }],
  },
  {
    name: "successful responses and ready frames show nothing",
    frames: [{ type: "ready" }, { type: "response", command: "prompt", success: true }],
    items: [],
  },
  {
    name: "unknown frames show compactly, without the generation",
    frames: [{ type: "compaction_start", reason: "x", runtimeGeneration: 3 }],
    items: [{ kind: "raw", frameType: "compaction_start", text: '{"type":"compaction_start","reason":"x"}' }],
  },
  {
    name: "a value that is not an object is shown raw",
    frames: [42 as unknown as VundFrame],
    items: [{ kind: "raw", frameType: "valor", text: "42" }],
  },
  {
    name: "an error frame shows its message",
    frames: [{ type: "error", message: "falhou" }],
    items: [{ kind: "error", text: "falhou" }],
  },
];

describe("reduceFrames", () => {
  for (const row of table) {
    it(row.name, () => {
      const result = shown(row.frames);
      expect(result.items).toEqual(row.items);
      if (row.messages) expect(result.messages).toEqual(row.messages);
      if (row.running !== undefined) expect(result.running).toBe(row.running);
    });
    it(`${row.name} (in place, a frame at a time)`, () => {
      let view: ChatView = { ...emptyView, items: [], messages: [] };
      for (const frame of row.frames) view = reduceOwnedFrames(view, [frame], 1000);
      expect(view.items).toEqual(reduceFrames(emptyView, row.frames, 1000).items);
      expect(view.messages).toEqual(reduceFrames(emptyView, row.frames, 1000).messages);
    });
  }

  it("does not change the view it was given", () => {
    const before = reduceFrames(emptyView, [delta("x")]);
    const copy = JSON.parse(JSON.stringify(before));
    reduceFrames(before, [delta("y"), { type: "agent_end" }]);
    expect(before).toEqual(copy);
  });
});

describe("stored messages", () => {
  it("become items again, tool calls paired with their results", () => {
    const view = fromMessages([
      userMessage("liste", 1),
      { role: "assistant", content: [{ type: "text", text: "Vou listar." }, { type: "toolCall", id: "c1", name: "ls", arguments: { path: "." } }] },
      { role: "toolResult", toolCallId: "c1", toolName: "ls", content: [{ type: "text", text: "a" }], isError: false },
    ]);
    expect(view.items.map(({ key: _key, ...rest }) => rest)).toEqual([
      { kind: "user", text: "liste", attachments: [], index: 0 },
      { kind: "assistant", text: "Vou listar.", thinking: "", streaming: false, error: null },
      { kind: "tool", toolCallId: "c1", name: "ls", args: { path: "." }, result: [{ type: "text", text: "a" }], isError: false, running: false },
    ]);
  });

  it("a stopped turn keeps its partial answer, marked aborted", () => {
    let view = withUserPrompt(emptyView, userMessage("conte", 1));
    view = reduceFrames(view, [{ type: "agent_start" }, delta("um, dois")]);
    view = endTurn(view, 2000, "Turno interrompido.");
    expect(view.running).toBe(false);
    expect(view.messages[1]).toEqual({ role: "assistant", content: [{ type: "text", text: "um, dois" }], timestamp: 2000, stopReason: "aborted" });
    expect(view.items.at(-1)).toMatchObject({ kind: "notice", text: "Turno interrompido." });
  });

  it("a prompt taken back leaves the conversation, the rows after it pointing at their messages", () => {
    const unsent = userMessage("não chegou", 2);
    let view = withUserPrompt(withUserPrompt(emptyView, userMessage("antes", 1)), unsent);
    view = withDecision(view, "Executar? — Resposta: Permitir", 3);
    view = withUserPrompt(view, userMessage("depois", 4));
    view = withoutUserPrompt(view, unsent);
    expect(view.messages).toEqual([userMessage("antes", 1), view.messages[1], userMessage("depois", 4)]);
    expect(view.items.map((item) => (item.kind === "user" ? [item.text, item.index] : item.kind))).toEqual([["antes", 0], "notice", ["depois", 2]]);
    expect(withoutUserPrompt(view, unsent)).toBe(view);
  });

  it("a decision is a line of the conversation, kept and read back", () => {
    let view = withUserPrompt(emptyView, userMessage("apague", 1));
    view = reduceFrames(view, [{ type: "agent_start" }]);
    view = withDecision(view, "Executar? — Resposta: Negar", 5);
    expect(view.items.at(-1)).toMatchObject({ kind: "notice", text: "Executar? — Resposta: Negar" });
    expect(view.messages.at(-1)).toEqual({ role: "decision", content: [{ type: "text", text: "Executar? — Resposta: Negar" }], timestamp: 5 });
    expect(fromMessages(view.messages).items.at(-1)).toMatchObject({ kind: "notice", text: "Executar? — Resposta: Negar" });
  });
});
