import { describe, expect, it } from "vitest";
import { transcript } from "./transcript";

describe("transcript", () => {
  const messages = [
    { role: "user", content: [{ type: "text", text: "Olá" }, { type: "image", data: "x" }] },
    { role: "assistant", content: [{ type: "text", text: "Oi" }, { type: "toolCall", name: "read", arguments: { path: "a" } }] },
    { role: "toolResult", content: [{ type: "text", text: "x".repeat(3000) }] },
    { role: "assistant", content: "" },
  ];

  it("writes one block per message with text, tool results cut short", () => {
    const text = transcript(messages);
    expect(text.startsWith('Usuário:\nOlá\n[imagem]\n\nAssistente:\nOi\n[ferramenta read: {"path":"a"}]\n\nResultado de ferramenta:\nxx')).toBe(true);
    expect(text.endsWith("x…")).toBe(true);
  });

  it("keeps the newest messages when the limit is reached", () => {
    expect(transcript(messages.slice(0, 2), 50)).toBe('Assistente:\nOi\n[ferramenta read: {"path":"a"}]');
  });
});
