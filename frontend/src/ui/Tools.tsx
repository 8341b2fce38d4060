// Other coding command-line tools: which are installed, and opening one in
// an outside terminal in the project folder.
import { useSignal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import type { DirectTool } from "../client/direct_tools_types";
import { agentBinary } from "../state/layout";
import { listTools, openTool } from "../tools/store";
import { currentProject } from "../state/workspace";

export function ToolsPanel() {
  const project = currentProject.value;
  const tools = useSignal<DirectTool[] | null>(null);
  const load = async () => (tools.value = await listTools());
  useEffect(() => void load(), [agentBinary.value]);
  return (
    <section class="panel-body" data-testid="tools-panel">
      <div class="row">
        <h3 class="grow">Ferramentas externas</h3>
        <button class="button" onClick={() => void load()}>
          Atualizar
        </button>
      </div>
      <p class="muted small">Abrem em um terminal externo, na pasta do projeto{project ? ` (${project.folderPath})` : ""}.</p>
      <ul class="templates">
        {(tools.value ?? []).map((t) => (
          <li key={t.id} class="template" data-testid="tool" data-tool={t.id}>
            <div class="grow">
              <strong>{t.name}</strong> <span class={t.available ? "muted small" : "warn small"}>{t.available ? "instalado" : "não encontrado"}</span>
            </div>
            <button
              class="button"
              disabled={!t.available}
              onClick={() => void openTool(t, project?.folderPath ?? null)}
              data-testid="tool-open"
            >
              Abrir
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
