// Project diagnostics: runs the project's own checkers, lists the problems
// by file with their severity, and opens a problem's file at its line.
import { useSignal } from "@preact/signals";
import type { DiagnosticsReport } from "../client/diagnostics_types";
import { groupByFile } from "../diagnostics/group";
import { runDiagnostics } from "../diagnostics/store";
import { currentProject, openInEditor } from "../state/workspace";
import { countText } from "../text/format";

export function DiagnosticsPanel() {
  const project = currentProject.value;
  const report = useSignal<DiagnosticsReport | null>(null);
  const running = useSignal(false);
  const reportFor = useSignal<string | null>(null);
  if (!project) return <section class="panel-body"><p class="muted">Abra uma sessão.</p></section>;
  const root = project.folderPath;
  const r = reportFor.value === root ? report.value : null;
  const run = async () => {
    running.value = true;
    const answer = await runDiagnostics(root);
    running.value = false;
    if (answer) {
      report.value = answer;
      reportFor.value = root;
    }
  };
  const groups = r ? groupByFile(r.diagnostics) : [];
  return (
    <section class="panel-body" data-testid="diagnostics-panel">
      <div class="row">
        <h3 class="grow">Problemas</h3>
        <button class="button primary" disabled={running.value} onClick={() => void run()} data-testid="diagnostics-run">
          {running.value ? "Verificando…" : "Verificar"}
        </button>
      </div>
      {!r && !running.value && <p class="muted">Roda o TypeScript do projeto (node_modules) e o cargo check, quando o projeto os tem.</p>}
      {r && (
        <>
          <p class="muted small" data-testid="diagnostics-summary">
            {r.checkers.length === 0
              ? "Nenhum verificador encontrado neste projeto."
              : `${countText(r.diagnostics.length, "problema", "problemas")}${r.truncated ? " (lista cortada em 500)" : ""} em ${(r.durationMs / 1000).toLocaleString("pt-BR", { maximumFractionDigits: 1 })} s.`}
          </p>
          <ul class="checkers small">
            {r.checkers.map((c) => (
              <li key={c.id}>
                <code>{c.id}</code>{" "}
                {c.error ? <span class="error-text">{c.error}</span> : c.timedOut ? <span class="warn">parado após 180 s</span> : <span class="muted">saiu com {c.exitCode ?? "sinal"}, {countText(c.problems, "problema", "problemas")}</span>}
              </li>
            ))}
          </ul>
          {r.checkers.length > 0 && groups.length === 0 && <p class="muted">Nenhum problema.</p>}
          {groups.map((g) => (
            <div key={g.file} class="problem-file" data-testid="problem-file" data-file={g.file}>
              <h4 class="path">
                {g.file} <span class="muted small">{countText(g.errors, "erro", "erros")}, {countText(g.warnings, "aviso", "avisos")}</span>
              </h4>
              <ul class="problems">
                {g.problems.map((p, i) => (
                  <li key={i}>
                    <button class="problem" onClick={() => openInEditor(root, p.file, { line: p.line, column: p.column })} data-testid="problem">
                      <span class={`severity ${p.severity}`}>{p.severity === "error" ? "erro" : "aviso"}</span>
                      <span class="muted small">
                        {p.line}:{p.column}
                        {p.code ? ` ${p.code}` : ""}
                      </span>
                      <span class="problem-message">{p.message}</span>
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          ))}
        </>
      )}
    </section>
  );
}
