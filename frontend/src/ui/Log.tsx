// What the open chat's agent wrote to its standard error.
import { selectedSessionId } from "../state/app";
import { chatFor } from "../state/chat";

export function LogPanel() {
  const id = selectedSessionId.value;
  const lines = id ? chatFor(id).stderr.value : [];
  return (
    <section class="panel-body" data-testid="log-panel">
      <h3>Saída de erro do agente</h3>
      {lines.length === 0 ? <p class="muted">Nada por aqui.</p> : <pre class="log">{lines.join("\n")}</pre>}
    </section>
  );
}
