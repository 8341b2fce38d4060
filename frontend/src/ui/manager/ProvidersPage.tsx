// Provider accounts: signing the agent in to a vendor with a live
// transcript and a masked answer field, the quotas per account, the
// accounts the agent knows and the local Ollama tool with its downloads.
import { withoutTerminalSequences } from "../../text/ansi";
import { useEffect, useState } from "preact/hooks";
import { duration } from "../../goal/model";
import type { VendorLimit } from "../../client/providers_types";
import { amountText, loginPhase, modelLine, quotaLevel, reportTitle, resetText, usedShare } from "../../manager/providers";
import {
  answerLogin,
  cancelLogin,
  newProvidersStore,
  pullModel,
  refreshAccounts,
  refreshOllama,
  refreshUsage,
  startLogin,
  watchProvidersPage,
  type ProvidersStore,
} from "../../manager/providers_store";
import { Failure } from "../../widgets/Failure";
import { useNow } from "../../widgets/useNow";

const PHASE_TEXT = { idle: "", running: "Em andamento", done: "Login concluído", failed: "O login falhou" };

function Login({ store }: { store: ProvidersStore }) {
  const [provider, setProvider] = useState("");
  const [answer, setAnswer] = useState("");
  const login = store.login.value;
  const phase = loginPhase(login);
  const closed = !!login?.done || store.loginUnfollowed.value;
  const send = () => {
    const value = answer;
    setAnswer("");
    void answerLogin(store, value);
  };
  return (
    <>
      <h3>Entrar num vendor</h3>
      <div class="row">
        <input class="field grow" placeholder="identificador do vendor (ex.: openai)" value={provider} onInput={(e) => setProvider(e.currentTarget.value)} data-testid="login-provider" />
        <button class="button primary" disabled={provider.trim() === "" || store.loginStarting.value} onClick={() => void startLogin(store, provider)} data-testid="login-start">
          Entrar
        </button>
      </div>
      {store.loginError.value && (
        <p class="error-text small" role="alert" data-testid="login-error">
          {store.loginError.value}
        </p>
      )}
      {login && (
        <div class="login-job" data-testid="login-job" data-phase={phase}>
          {store.loginUnfollowed.value && !login.done ? (
            <p class="error-text small" data-testid="login-unfollowed">
              Este login não é mais acompanhado: o estado dele não pôde ser lido. Cancele-o para encerrá-lo.
            </p>
          ) : (
            <p class={phase === "failed" ? "error-text small" : "small"}>{PHASE_TEXT[phase]}</p>
          )}
          <pre class="login-output" data-testid="login-output">{withoutTerminalSequences(login.output)}</pre>
          <div class="row">
            <input
              class="field grow"
              type="password"
              autocomplete="off"
              placeholder="resposta (tratada como credencial)"
              disabled={closed}
              value={answer}
              onInput={(e) => setAnswer(e.currentTarget.value)}
              onKeyDown={(e) => e.key === "Enter" && answer.trim() !== "" && send()}
              data-testid="login-answer"
            />
            <button class="button" disabled={closed || answer.trim() === ""} onClick={send} data-testid="login-send">
              Enviar
            </button>
            <button class="button" onClick={() => void cancelLogin(store)} data-testid="login-cancel">
              {login.done ? "Fechar" : "Cancelar"}
            </button>
          </div>
        </div>
      )}
    </>
  );
}

// One quota: its bar turns to the warning colour from 80 % used and to the
// danger colour from 95 %, and says so in words beside it.
function QuotaLine({ limit: l, now }: { limit: VendorLimit; now: number }) {
  const share = usedShare(l.amount);
  const level = quotaLevel(share);
  return (
    <div class="quota" data-testid="quota" data-level={level.level}>
      <span class="grow">{l.label}</span>
      <span
        class="quota-bar"
        role="meter"
        aria-label={l.label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={share === null ? undefined : Math.round(share * 100)}
      >
        <span class={`quota-fill ${level.level}`} style={{ width: `${Math.round((share ?? 0) * 100)}%` }} />
      </span>
      <span class="small">{amountText(l.amount)}</span>
      {level.text && (
        <span class={level.level === "danger" ? "small error-text" : "small warn"} data-testid="quota-level">
          {level.text}
        </span>
      )}
      {resetText(l.window, now) && <span class="small muted">{resetText(l.window, now)}</span>}
    </div>
  );
}

function Quotas({ store }: { store: ProvidersStore }) {
  const usage = store.usage.value;
  const now = Date.now();
  return (
    <>
      <h3>Cotas</h3>
      <div class="row">
        <button class="button" disabled={store.loadingUsage.value} onClick={() => void refreshUsage(store, true)} data-testid="usage-refresh">
          {store.loadingUsage.value ? "Consultando…" : "Atualizar cotas"}
        </button>
      </div>
      {store.usageError.value && <Failure lead="Não foi possível ler as cotas. O agente respondeu:" detail={store.usageError.value} testId="usage-error" />}
      {usage?.stale && (
        <p class="warn small" data-testid="usage-stale">
          Valores da última consulta bem-sucedida; a atualização falhou: {usage.error}
        </p>
      )}
      {usage && (
        <ul class="quota-list" data-testid="usage-reports">
          {usage.reports.map((r, i) => (
            <li key={i}>
              <strong>{reportTitle(r)}</strong>
              {r.limits.map((l) => (
                <QuotaLine key={l.id} limit={l} now={now} />
              ))}
              {r.notes.map((n, j) => (
                <p key={j} class="small muted">
                  {n}
                </p>
              ))}
            </li>
          ))}
          {usage.accountsWithoutUsage.map((a, i) => (
            <li key={`w${i}`} class="muted small">
              {a.provider}
              {a.type ? ` (${a.type})` : ""}: sem dados de uso
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

function Accounts({ store }: { store: ProvidersStore }) {
  const accounts = store.accounts.value;
  return (
    <>
      <h3>Contas do agente</h3>
      <div class="row">
        <button class="button" onClick={() => void refreshAccounts(store)} data-testid="accounts-refresh">
          Listar contas
        </button>
      </div>
      {store.accountsError.value && <Failure lead="Não foi possível listar as contas. O agente respondeu:" detail={store.accountsError.value} testId="accounts-error" />}
      {accounts && (
        <table class="accounts" data-testid="accounts">
          <tbody>
            {accounts.map((a, i) => (
              <tr key={i} class={a.disabled ? "muted" : ""}>
                <td>{a.provider}</td>
                <td>{a.credentialType ?? "—"}</td>
                <td>{a.label ?? ""}</td>
                <td>{a.disabled ? "desativada" : ""}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </>
  );
}

// The running download. The tool's own progress arrives only with its
// answer, so all that is known meanwhile is the model and how long it has
// run: a bar without a share and the time, which ticks outside the status
// region so a screen reader is not told every second.
function PullBar({ model, startedAt }: { model: string; startedAt: number }) {
  const seconds = Math.max(0, Math.floor((useNow(true) - startedAt) / 1000));
  return (
    <div class="pull-running small" data-testid="ollama-pull-progress" data-model={model} data-elapsed={seconds}>
      <progress aria-label={`Download de ${model}`} />
      <div class="row">
        <span class="grow" role="status">
          Baixando {model}…
        </span>
        <span class="muted" data-testid="ollama-pull-elapsed">
          há {duration(seconds)}
        </span>
      </div>
      <p class="muted">O Ollama informa o andamento quando o download termina.</p>
    </div>
  );
}

function Ollama({ store }: { store: ProvidersStore }) {
  const [model, setModel] = useState("");
  const status = store.ollama.value;
  return (
    <>
      <h3>Ollama</h3>
      {store.ollamaError.value && <Failure lead="Não foi possível consultar o Ollama:" detail={store.ollamaError.value} testId="ollama-error" />}
      <div class="probe" data-testid="ollama-status">
        {!status ? (
          !store.ollamaError.value && <p class="small muted">Consultando…</p>
        ) : !status.installed && status.error ? (
          <>
            <p class="small warn" data-testid="ollama-unanswered">
              O Ollama não respondeu a tempo à consulta da versão ({status.error}). Ele pode estar instalado e ocupado.
            </p>
            <button class="button" onClick={() => void refreshOllama(store)} data-testid="ollama-retry">
              Tentar de novo
            </button>
          </>
        ) : !status.installed ? (
          <p class="small">O Ollama não está instalado.</p>
        ) : (
          <>
            <p class="small">
              Ollama {status.version ?? ""} {status.running ? "em execução" : "instalado"}
            </p>
            {status.error && <p class="error-text small">{status.error}</p>}
            <ul class="small" data-testid="ollama-models">
              {status.models.map((m) => (
                <li key={m.name}>
                  {m.name} <span class="muted">{modelLine(m)}</span>
                </li>
              ))}
            </ul>
          </>
        )}
      </div>
      <div class="row">
        <input class="field grow" placeholder="modelo (ex.: qwen3:8b)" value={model} onInput={(e) => setModel(e.currentTarget.value)} data-testid="ollama-model" />
        <button class="button" disabled={store.pulling.value !== null || model.trim() === ""} onClick={() => void pullModel(store, model)} data-testid="ollama-pull">
          {store.pulling.value ? `Baixando ${store.pulling.value}…` : "Baixar"}
        </button>
        <button class="button" onClick={() => void refreshOllama(store)} data-testid="ollama-refresh">
          Atualizar
        </button>
      </div>
      {store.pulling.value && store.pullStartedAt.value !== null && <PullBar model={store.pulling.value} startedAt={store.pullStartedAt.value} />}
      {store.pullError.value && (
        <p class="error-text small" data-testid="ollama-pull-error">
          {store.pullError.value}
        </p>
      )}
      {store.pull.value && (
        <div data-testid="ollama-pull-result" class={store.pull.value.success ? "small" : "small error-text"}>
          <p>{store.pull.value.success ? `${store.pull.value.model} baixado.` : `O download de ${store.pull.value.model} falhou.`}</p>
          <pre class="login-output">{withoutTerminalSequences(store.pull.value.output)}</pre>
        </div>
      )}
    </>
  );
}

export function ProvidersPage() {
  const [store] = useState(newProvidersStore);
  useEffect(() => watchProvidersPage(store), []);
  return (
    <section class="manager-page" data-testid="page-providers">
      <Login store={store} />
      <Quotas store={store} />
      <Accounts store={store} />
      <Ollama store={store} />
    </section>
  );
}
