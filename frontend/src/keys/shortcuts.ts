// The window's keyboard shortcuts: the table that Settings lists, and which
// of them a key press is (the ones the window handles wherever the focus is;
// the others are handled where they apply: the prompt, the chat, the
// editor, a terminal).
//
//   shortcutOf({ key: "2", altKey: true })   // "panel:git"
import type { SidePanel } from "../state/app";

export type PanelId = Exclude<SidePanel, "none">;

// The side panel's tabs in their order; Alt+1 … Alt+8 show them.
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

export type Shortcut = "search" | "new-session" | "next-session" | "previous-session" | "settings" | "terminal" | `panel:${PanelId}`;

export const SHORTCUT_LIST: [string, string][] = [
  ["Ctrl+Enter", "Envia o prompt"],
  ["Esc (no chat)", "Para o turno em andamento"],
  ["Ctrl+N", "Nova sessão no projeto atual"],
  ["Ctrl+K", "Vai para a busca"],
  ["Ctrl+PageDown / Ctrl+PageUp", "Próxima / sessão anterior"],
  ["Ctrl+,", "Abre as configurações"],
  ["Ctrl+`", "Mostra ou esconde os terminais"],
  ...PANEL_TABS.map(([, text], i): [string, string] => [`Alt+${i + 1}`, `Painel lateral: ${text}`]),
  ["Esc", "Fecha a janela de diálogo, o menu ou as configurações"],
  ["Ctrl+S", "Salva o arquivo no editor"],
  ["Ctrl+Shift+C / Ctrl+Shift+V", "Copia e cola dentro de um terminal"],
];

export interface KeyPress {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
}

export function shortcutOf(e: KeyPress): Shortcut | null {
  const ctrl = !!(e.ctrlKey || e.metaKey);
  const key = e.key.toLowerCase();
  if (e.altKey && !ctrl && /^[1-9]$/.test(e.key)) {
    const tab = PANEL_TABS[Number(e.key) - 1];
    return tab ? `panel:${tab[0]}` : null;
  }
  if (!ctrl || e.altKey) return null;
  if (key === "k") return "search";
  if (key === "n" && !e.shiftKey) return "new-session";
  if (e.key === "PageDown") return "next-session";
  if (e.key === "PageUp") return "previous-session";
  if (e.key === ",") return "settings";
  if (e.key === "`") return "terminal";
  return null;
}
