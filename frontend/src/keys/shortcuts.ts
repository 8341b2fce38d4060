// The window's keyboard shortcuts: the table that Settings lists, and which
// of them a key press is (the ones the window handles wherever the focus is;
// the others are handled where they apply: the prompt, the chat, the
// editor, a terminal).
//
//   shortcutOf({ key: "2", altKey: true })   // "panel:git"
//   shortcutOf({ key: "-", altKey: true })   // "panel:browser"
import type { SidePanel } from "../state/app";

export type PanelId = Exclude<SidePanel, "none">;

// The side panel's tabs in their order, each with the key that Alt shows it
// with: the digits 1 to 9 and 0, then the minus key, all typed without
// Shift on any layout that has them.
export const PANEL_TABS: [PanelId, string][] = [
  ["files", "Arquivos"],
  ["git", "Git"],
  ["diagnostics", "Problemas"],
  ["templates", "Templates"],
  ["tools", "Ferramentas"],
  ["checkpoints", "Checkpoints"],
  ["log", "Log"],
  ["graph", "Grafo"],
  ["quality", "Qualidade"],
  ["map", "Mapa"],
  ["browser", "Browser"],
];

const PANEL_KEYS = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-"];
// The same keys by their place on the keyboard, for a layout whose Alt
// turns them into other characters.
const PANEL_CODES = ["Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9", "Digit0", "Minus"];

// "Alt+1" … "Alt+0", "Alt+-": the shortcut of a side-panel tab as shown.
export function panelKeyText(id: PanelId): string {
  return `Alt+${PANEL_KEYS[PANEL_TABS.findIndex(([tab]) => tab === id)]}`;
}

// The key that takes the focus to the agent's question waiting in the chat
// (the question itself never takes it from a field being typed in).
export const QUESTION_KEY = "F6";

export type Shortcut = "question" | "search" | "new-session" | "next-session" | "previous-session" | "settings" | "terminal" | `panel:${PanelId}`;

export const SHORTCUT_LIST: [string, string][] = [
  ["Ctrl+Enter", "Envia o prompt"],
  ["Ctrl+N", "Nova sessão no projeto atual"],
  ["Ctrl+K", "Vai para a busca"],
  ["Ctrl+PageDown / Ctrl+PageUp", "Próxima / sessão anterior"],
  ["Ctrl+,", "Abre as configurações"],
  ["Ctrl+`", "Mostra ou esconde os terminais"],
  [QUESTION_KEY, "Vai para a pergunta do agente que aguarda resposta"],
  ...PANEL_TABS.map(([id, text]): [string, string] => [panelKeyText(id), `Painel lateral: ${text}`]),
  ["← → Home End", "Movem entre as abas (do painel lateral, do gerenciador e das configurações)"],
  ["Esc", "Fecha a janela de diálogo, o menu, as configurações ou o painel do objetivo"],
  ["Ctrl+S", "Salva o arquivo no editor"],
  ["Ctrl+Shift+C / Ctrl+Shift+V", "Copia e cola dentro de um terminal"],
];

export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
}

export function shortcutOf(e: KeyPress): Shortcut | null {
  const ctrl = !!(e.ctrlKey || e.metaKey);
  const key = e.key.toLowerCase();
  if (e.key === QUESTION_KEY && !ctrl && !e.altKey && !e.shiftKey) return "question";
  if (e.altKey && !ctrl) {
    let at = PANEL_KEYS.indexOf(e.key);
    if (at < 0 && e.code) at = PANEL_CODES.indexOf(e.code);
    const tab = PANEL_TABS[at];
    return tab ? `panel:${tab[0]}` : null;
  }
  if (!ctrl || e.altKey) return null;
  if (key === "k") return "search";
  if (key === "n" && !e.shiftKey) return "new-session";
  if (e.key === "PageDown") return "next-session";
  if (e.key === "PageUp") return "previous-session";
  if (e.key === ",") return "settings";
  // By the key's place too: on ABNT2 the key left of 1 types ' and ` is a
  // dead key elsewhere.
  if (e.key === "`" || e.code === "Backquote") return "terminal";
  return null;
}
