import { describe, expect, it } from "vitest";
import { withoutTerminalSequences } from "./ansi";

describe("terminal sequences out of shown text", () => {
  it.each([
    ["[1;32mEntrando em openai[0m[K\nChave da API: ", "Entrando em openai\nChave da API: "],
    ["\x1b[31mfalhou\x1b[0m", "falhou"],
    ["[2J[Hpronto", "pronto"],
    ["lista [a, b] e [1] itens", "lista [a, b] e [1] itens"],
    ["[credencial ocultada]", "[credencial ocultada]"],
  ])("%j", (text, shown) => expect(withoutTerminalSequences(text)).toBe(shown));
});
