// Short hints for a first look: the first screen, where only the default
// project "Ambiente local" is listed, and a session with nothing in it yet.
// Pure: the store feeds them, the view draws them.
import type { ProjectRecord } from "../client/catalog_types";
import { PANEL_TABS, panelKeyText } from "../keys/shortcuts";

// The first screen: every listed project is the default one (the folder
// that ensure_default_project answered), and the user has not put the hint
// away.
export function showsFirstScreen(projects: readonly ProjectRecord[], defaultFolder: string | null, dismissed: boolean): boolean {
  return !dismissed && defaultFolder !== null && projects.length > 0 && projects.every((p) => p.folderPath === defaultFolder);
}

export function firstScreenText(defaultFolder: string): string[] {
  return [
    `“Ambiente local” é uma pasta de trabalho do próprio Tarvo (${defaultFolder}), para conversas rápidas que não são de um projeto seu.`,
    "Para trabalhar numa pasta sua, use o botão + no alto da barra lateral (atrás do ☰ numa janela estreita) e escolha a pasta: ela vira um projeto, com a primeira sessão aberta.",
  ];
}

// What a new, empty session can do, in a few lines.
export function emptySessionText(folder: string | null): string[] {
  const first = PANEL_TABS[0];
  const last = PANEL_TABS[PANEL_TABS.length - 1];
  return [
    `Escreva um pedido na caixa abaixo e envie com Ctrl+Enter: o agente lê e altera os arquivos ${folder ? `de ${folder}` : "do projeto"}, roda comandos e pede sua aprovação antes do que for arriscado.`,
    `“Objetivo”, no cabeçalho, dá ao agente uma meta com critérios e validação; o painel lateral (${panelKeyText(first[0])} a ${panelKeyText(last[0])}) mostra arquivos, git, problemas, checkpoints e mais; Ctrl+\` abre um terminal.`,
  ];
}
