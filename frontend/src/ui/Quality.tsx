// Project quality: the package.json scripts approved as checks (each shown
// with the command lines it runs), their run with each result's status and
// output, and the metrics run, asked for with an explicit confirmation,
// with each value beside its baseline and the difference.
import { useEffect } from "preact/hooks";
import type { CheckResult, MetricResult, QualityConfig } from "../client/quality_types";
import { checkLead, deltaText, kindLabel, MAX_CHECKS, metricLead, metricValueText, staleChecks, statusLabel, toggle, trend } from "../quality/model";
import {
  busy,
  enabled,
  loadQuality,
  metrics,
  picked,
  pythonPath,
  qualityConfig,
  qualityProject,
  report,
  runMetrics,
  runQuality,
  saveQuality,
} from "../quality/store";
import { currentProject } from "../state/workspace";
import { confirmDialog } from "../widgets/dialogs";

// A result's lead line in the page's words, over the native side's text
// (an exit code as it writes it, a tool's own summary) as its detail.
function Outcome({ lead, failed, text }: { lead: string; failed: boolean; text: string }) {
  return (
    <>
      <p class={failed ? "small error-text quality-lead" : "small quality-lead"} data-testid="quality-lead">
        {lead}
      </p>
      {text && <pre class="quality-details small">{text}</pre>}
    </>
  );
}

function CheckRow({ result }: { result: CheckResult }) {
  return (
    <li class="quality-result" data-testid="quality-result" data-name={result.name} data-status={result.status}>
      <div class="row">
        <code class="grow">{result.name}</code>
        <span class={`quality-status ${result.status}`}>{statusLabel(result.status)}</span>
      </div>
      <Outcome lead={checkLead(result.status)} failed={result.status === "failed"} text={result.details} />
    </li>
  );
}

function MetricRow({ metric }: { metric: MetricResult }) {
  const direction = trend(metric);
  return (
    <li class="quality-result" data-testid="quality-metric" data-kind={metric.kind} data-status={metric.status}>
      <div class="row">
        <strong class="grow">{kindLabel(metric.kind)}</strong>
        <span class={`quality-status ${metric.status}`}>{statusLabel(metric.status)}</span>
      </div>
      <div class="row small">
        <span>valor {metricValueText(metric.value)}</span>
        <span class="muted">baseline {metricValueText(metric.baseline)}</span>
        <span class={direction ? `quality-delta ${direction}` : "muted"} data-testid="quality-delta">
          diferença {deltaText(metric.delta)}
        </span>
      </div>
      <Outcome lead={metricLead(metric.status)} failed={metric.status === "failed"} text={metric.details} />
    </li>
  );
}

async function askAndMeasure(root: string): Promise<void> {
  const ok = await confirmDialog(
    "Medir a qualidade",
    <p>
      O Python informado roda crapper, dryer e mutator em cópias temporárias deste projeto. As ferramentas executam código
      do projeto; não é um ambiente isolado.
    </p>,
    "Executar ferramentas",
    false,
  );
  if (ok) await runMetrics(root);
}

function Approval({ config }: { config: QualityConfig }) {
  const stale = staleChecks(config);
  return (
    <>
      <label class="row small">
        <input type="checkbox" checked={enabled.value} onChange={(e) => (enabled.value = e.currentTarget.checked)} data-testid="quality-enabled" />
        Verificações ativadas
      </label>
      {config.availableChecks.length === 0 && <p class="muted small">O package.json do projeto não oferece scripts aprováveis.</p>}
      <p class="muted small">Escolha até {MAX_CHECKS} scripts; cada um roda com `npm run` no projeto, por até 60 s.</p>
      <ul class="quality-checks">
        {config.availableChecks.map((check) => (
          <li key={check.name}>
            <label class="row">
              <input
                type="checkbox"
                checked={picked.value.includes(check.name)}
                onChange={() => (picked.value = toggle(picked.value, check.name))}
                data-testid="quality-check"
                data-name={check.name}
              />
              <code>{check.name}</code>
            </label>
            <pre class="quality-details small">{check.command}</pre>
          </li>
        ))}
      </ul>
      {stale.length > 0 && (
        <p class="warn small" data-testid="quality-stale">
          Mudaram desde a aprovação: {stale.map((c) => c.name).join(", ")}.
        </p>
      )}
    </>
  );
}

function Metrics({ root, working }: { root: string; working: boolean }) {
  return (
    <>
      <h3>Métricas</h3>
      <label class="small">
        Python da venv
        <input
          class="field"
          value={pythonPath.value}
          placeholder="/caminho/da/venv/bin/python"
          onInput={(e) => (pythonPath.value = e.currentTarget.value)}
          data-testid="quality-python"
        />
      </label>
      <button class="button" disabled={working} onClick={() => void askAndMeasure(root)} data-testid="quality-metrics-run">
        {busy.value === "metrics" ? "Medindo…" : "Medir"}
      </button>
      {metrics.value && (
        <div data-testid="quality-metrics">
          <ul class="quality-results">
            {metrics.value.metrics.map((m) => (
              <MetricRow key={m.kind} metric={m} />
            ))}
          </ul>
          <p class="muted small">{metrics.value.details}</p>
        </div>
      )}
    </>
  );
}

export function QualityPanel() {
  const project = currentProject.value;
  const root = project?.folderPath ?? null;
  useEffect(() => {
    if (root) void loadQuality(root);
  }, [root]);
  if (!root) return <section class="panel-body"><p class="muted">Abra uma sessão.</p></section>;
  const config = qualityProject.value === root ? qualityConfig.value : null;
  const working = busy.value !== null;
  return (
    <section class="panel-body quality" data-testid="quality-panel">
      <div class="row">
        <h3 class="grow">Verificações</h3>
        <button class="button" disabled={working || !config} onClick={() => void saveQuality(root)} data-testid="quality-save">
          Aprovar
        </button>
        <button class="button primary" disabled={working} onClick={() => void runQuality(root)} data-testid="quality-run">
          {busy.value === "run" ? "Rodando…" : "Rodar"}
        </button>
      </div>
      {config && <Approval config={config} />}
      {report.value && (
        <div data-testid="quality-report" data-status={report.value.status}>
          <p class="small">Resultado: {statusLabel(report.value.status)}</p>
          <ul class="quality-results">
            {report.value.checks.map((c, i) => (
              <CheckRow key={`${c.name}-${i}`} result={c} />
            ))}
          </ul>
        </div>
      )}
      <Metrics root={root} working={working} />
    </section>
  );
}
