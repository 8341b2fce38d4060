// The errors the page branches on, by the texts they begin with, as the
// native side declares them (`errors` in native-commands.json; the client
// check holds this table to it both ways, so a rewording there fails here).
//
//   hasErrorCode("VUND_NOT_SENT: sem agente", "vund_not_sent")   // true
//   errorPrefixes("vexil_agent_stopped")   // the Portuguese and the English beginning
export const ERROR_CODES = {
  vund_not_found: {
    prefixes: ["Vund não encontrado. Instale @olvane/zevo-coding-agent ou informe o caminho do binário. "],
    joins: " | ",
  },
  vund_not_sent: { prefixes: ["VUND_NOT_SENT: "] },
  vexil_agent_stopped: { prefixes: ["O agente parou antes de terminar", "The agent stopped before finishing"] },
  vexil_map_not_built: { prefixes: ["O agente terminou, mas o mapa não foi", "The agent finished but the map was not"] },
  vexil_vund_not_found: { prefixes: ["Vund não encontrado", "Vund not found"] },
  policy_changed: {
    prefixes: [
      "A política de permissões mudou desde que foi aberta (uma permissão dada ao agente ou outra janela). Nada foi salvo; abra a política de novo para ver a versão atual.",
    ],
  },
  conversation_changed: {
    prefixes: [
      "A conversa desta sessão foi salva em outra janela desde que foi aberta aqui. Nada foi salvo; abra a sessão de novo para ver a versão atual.",
    ],
  },
  templates_changed: {
    prefixes: [
      "O arquivo .tarvo/commands.json mudou desde que foi aberto (pelo agente ou por outra janela). Nada foi salvo; abra os templates de novo para ver a versão atual.",
    ],
  },
} as const satisfies Record<string, { prefixes: readonly string[]; joins?: string }>;

export type ErrorCode = keyof typeof ERROR_CODES;

export function errorPrefixes(code: ErrorCode): readonly string[] {
  return ERROR_CODES[code].prefixes;
}

// Whether the text begins as one of the code's declared texts.
export function hasErrorCode(text: string | null | undefined, code: ErrorCode): boolean {
  return typeof text === "string" && errorPrefixes(code).some((prefix) => text.startsWith(prefix));
}
