// Settings: the agent binary with its probe, the permission policy of a
// project, catalog backup and restore, and the product's version.
import { useSignal, type Signal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import { probeVerdict } from "../agent/probe";
import type { HindsightReadiness, MemoryBackend, VundMemorySettings, VundProbe } from "../client/agent_types";
import { SHORTCUT_LIST } from "../keys/shortcuts";
import { host, notify, settingsOpen, settingsTab, type SettingsTab } from "../state/app";
import { chooseFile, chooseSaveFile } from "../state/choosers";
import { agentBinary } from "../state/layout";
import {
  backupCatalog,
  catalogBusy,
  backupDestination,
  binaryDraft,
  binaryUnsaved,
  chooseMemoryBackend,
  currentHindsightDraft,
  hindsightDrafts,
  hindsightSaveRunning,
  keepHindsightDraft,
  readMemorySettings,
  restoreCatalog,
  restoreSource,
  saveHindsightUrl,
  testAgentBinary,
  testHindsight,
} from "../state/settings";
import { desktopTheme, THEME_CHOICES, themeChoice } from "../state/theme";
import { confirmDialog } from "../widgets/dialogs";
import { Failure } from "../widgets/Failure";
import { Modal } from "../widgets/modal";
import { NoticePage } from "../widgets/Notices";
import { PolicyEditor } from "./Policy";
import { TabList } from "../widgets/TabList";

// What the search answered for the configured path, in words: the binary
// that would run (and, when it is not the configured one, that the
// configured one was not found), or where it looked.
function ProbeAnswer({ configured, probe }: { configured: string; probe: VundProbe }) {
  const verdict = probeVerdict(configured, probe);
  return (
    <div class={verdict.kind === "found" ? "probe ok" : verdict.kind === "fallback" ? "probe warned" : "probe failed"} data-testid="probe" data-verdict={verdict.kind}>
      {verdict.kind === "found" && (
        <p>
          Encontrado: <code>{verdict.binary}</code> versão <code>{verdict.version}</code>
        </p>
      )}
      {verdict.kind === "fallback" && (
        <>
          <p class="warn-text">
            O caminho configurado, <code>{verdict.configured}</code>, não foi encontrado.
          </p>
          <p>
            No lugar dele rodaria <code>{verdict.binary}</code> versão <code>{verdict.version}</code>.
          </p>
        </>
      )}
      {verdict.kind === "missing" && (
        <>
          <p>O agente Vund não foi encontrado{configured.trim() ? " nem no caminho configurado" : ""}.</p>
          {verdict.probes.length > 0 ? (
            <details>
              <summary>Detalhes</summary>
              <ul class="candidates">
                {verdict.probes.map((line, i) => (
                  <li key={i}>
                    <code>{line}</code>
                  </li>
                ))}
              </ul>
            </details>
          ) : (
            <p class="small">{verdict.error}</p>
          )}
        </>
      )}
      <p class="muted small">Pasta atual do aplicativo: {probe.currentDir || "(desconhecida)"}</p>
    </div>
  );
}

// The field shows the binary typed, or else the one saved; opening the
// section tests the saved one, leaving what was typed unsaved.
function AgentTab() {
  const binary = binaryDraft.value ?? agentBinary.value;
  const probe = useSignal<VundProbe | null>(null);
  const busy = useSignal(false);
  const run = async (tested: string) => {
    busy.value = true;
    probe.value = await testAgentBinary(tested);
    busy.value = false;
  };
  // The test saves the binary at once: what is typed while it runs is the
  // next draft.
  const save = () => {
    const sent = binaryDraft.value ?? agentBinary.value;
    binaryDraft.value = null;
    void run(sent);
  };
  useEffect(() => void run(agentBinary.value), []);
  const p = probe.value;
  return (
    <section data-testid="settings-agent">
      <label>
        Binário do agente (vazio: procurar no PATH e nos lugares de costume)
        <div class="row">
          <input class="field grow" value={binary} onInput={(e) => (binaryDraft.value = e.currentTarget.value)} placeholder="vund" data-testid="agent-binary" />
          <button
            class="button"
            onClick={async () => {
              const chosen = await chooseFile("Binário do agente");
              if (typeof chosen === "string") binaryDraft.value = chosen;
            }}
          >
            Escolher…
          </button>
          <button class="button primary" onClick={save} disabled={busy.value} data-testid="agent-binary-save">
            Salvar e testar
          </button>
        </div>
      </label>
      {binaryUnsaved() && (
        <p class="muted small" data-testid="agent-binary-unsaved">
          O caminho digitado ainda não foi salvo; o resultado abaixo é o do caminho salvo.
        </p>
      )}
      {busy.value && <p class="muted" data-testid="probe-busy">Procurando o agente…</p>}
      {p && !busy.value && <ProbeAnswer configured={agentBinary.value} probe={p} />}
    </section>
  );
}

const BACKENDS: [MemoryBackend, string][] = [
  ["off", "Desligada"],
  ["local", "Local"],
  ["mnemozevo", "Mnemozevo"],
  ["hindsight", "Hindsight (servidor)"],
  ["vadarezorori", "Vadarezorori"],
];

// Runs a change to the memory configuration while the section waits.
type Run = <T>(work: () => Promise<T>) => Promise<T>;

// The backend in use (null: the agent could not say which, and a choice
// here is what sets one).
function BackendChoice({ backend, busy, run, chosen }: { backend: MemoryBackend | null; busy: boolean; run: Run; chosen: (backend: MemoryBackend | null) => void }) {
  const choose = async (picked: MemoryBackend) => {
    const confirmed = await run(() => chooseMemoryBackend(picked));
    chosen(confirmed ? (confirmed as MemoryBackend) : backend);
  };
  return (
    <label>
      Memória
      <select class="field" value={backend ?? ""} disabled={busy} onChange={(e) => void choose(e.currentTarget.value as MemoryBackend)} data-testid="memory-backend">
        {backend === null && <option value="">(escolha um backend)</option>}
        {BACKENDS.map(([id, text]) => (
          <option key={id} value={id}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

function HindsightServer({ settings, busy, run }: { settings: Signal<VundMemorySettings | null>; busy: boolean; run: Run }) {
  const shown = () => currentHindsightDraft()?.typed ?? settings.value!.hindsightApiUrl;
  const url = shown();
  const tested = useSignal<HindsightReadiness | null>(null);
  const type = (typed: string) => keepHindsightDraft(agentBinary.value, { typed, over: currentHindsightDraft()?.over ?? settings.value!.hindsightApiUrl });
  const save = async () => {
    // The save goes to this binary's configuration, whichever is in use when it ends.
    const binary = agentBinary.value;
    const sent = shown();
    const saved = await run(() => saveHindsightUrl(sent));
    if (!saved) return;
    settings.value = { ...settings.value!, hindsightApiUrl: saved };
    // What was typed while the save ran stays in the field, unsaved.
    const draft = hindsightDrafts.value.get(binary);
    if (draft) keepHindsightDraft(binary, draft.typed === sent ? null : { ...draft, over: saved });
  };
  const test = async () => {
    tested.value = null;
    tested.value = (await run(() => testHindsight(shown()))) ?? null;
  };
  return (
    <>
      <h4>Servidor Hindsight</h4>
      <div class="row">
        <input class="field grow" value={url} onInput={(e) => type(e.currentTarget.value)} placeholder="http://127.0.0.1:8888" data-testid="hindsight-url" />
        <button class="button" disabled={busy} onClick={() => void save()} data-testid="hindsight-save">
          Salvar
        </button>
        <button class="button" disabled={busy} onClick={() => void test()} data-testid="hindsight-test">
          Testar
        </button>
      </div>
      {tested.value && (
        <p class="probe ok" data-testid="hindsight-ok">
          O servidor respondeu HTTP {tested.value.status} em <code>{tested.value.url}</code>.
        </p>
      )}
    </>
  );
}

// The agent's memory: which backend it uses and its Hindsight server, read
// and changed through the agent's own configuration.
function MemoryTab() {
  const settings = useSignal<VundMemorySettings | null>(null);
  const failure = useSignal<string | null>(null);
  const busy = useSignal(false);
  useEffect(() => void readMemorySettings(settings, failure), []);
  const run: Run = async (work) => {
    busy.value = true;
    const result = await work();
    busy.value = false;
    return result;
  };
  return (
    <section data-testid="settings-memory">
      <p class="muted">A memória do agente guarda o que ele aprende entre conversas; a escolha fica na configuração do próprio agente.</p>
      {failure.value && <Failure lead="Não foi possível ler a configuração de memória do agente. Ele respondeu:" detail={failure.value} testId="memory-error" />}
      {!settings.value && !failure.value && (
        <p class="muted">{hindsightSaveRunning.value ? "Salvando o endereço do servidor Hindsight…" : "Consultando a configuração do agente…"}</p>
      )}
      {failure.value && !settings.value && (
        <>
          <p class="small">Escolher um backend aqui grava a escolha na configuração do agente, e a leitura é feita de novo.</p>
          <BackendChoice backend={null} busy={busy.value} run={run} chosen={(backend) => backend && void readMemorySettings(settings, failure)} />
        </>
      )}
      {settings.value && (
        <>
          <BackendChoice backend={settings.value.backend} busy={busy.value} run={run} chosen={(backend) => (settings.value = { ...settings.value!, backend: backend ?? settings.value!.backend })} />
          <HindsightServer settings={settings} busy={busy.value} run={run} />
        </>
      )}
    </section>
  );
}

function CatalogTab() {
  const destination = backupDestination;
  const source = restoreSource;
  return (
    <section data-testid="settings-catalog">
      <h4>Cópia de segurança</h4>
      <div class="row">
        <input class="field grow" value={destination.value} onInput={(e) => (destination.value = e.currentTarget.value)} placeholder="/caminho/backup.sqlite3" data-testid="catalog-backup-destination" />
        <button
          class="button"
          onClick={async () => {
            const chosen = await chooseSaveFile("Salvar cópia do catálogo", "catalogo-tarvo.sqlite3");
            if (typeof chosen === "string") destination.value = chosen;
          }}
        >
          Escolher…
        </button>
        <button class="button primary" disabled={catalogBusy.value} onClick={() => void backupCatalog(destination.value)}>
          Fazer cópia
        </button>
      </div>
      <h4>Restaurar</h4>
      <div class="row">
        <input class="field grow" value={source.value} onInput={(e) => (source.value = e.currentTarget.value)} placeholder="/caminho/backup.sqlite3" data-testid="catalog-restore-source" />
        <button
          class="button"
          onClick={async () => {
            const chosen = await chooseFile("Cópia do catálogo para restaurar");
            if (typeof chosen === "string") source.value = chosen;
          }}
        >
          Escolher…
        </button>
        <button
          class="button danger"
          data-testid="catalog-restore"
          disabled={catalogBusy.value}
          onClick={async () => {
            // Nothing to restore from: said before asking to confirm anything.
            if (!source.value.trim()) return notify("error", "Informe o arquivo da cópia a restaurar.", "catalog-restore");
            if (!(await confirmDialog("Restaurar catálogo", "O catálogo atual será substituído pela cópia; ele fica guardado ao lado, com outro nome.", "Restaurar"))) return;
            await restoreCatalog(source.value);
          }}
        >
          Restaurar
        </button>
      </div>
    </section>
  );
}

// Light or dark, or as the desktop prefers.
function AppearanceTab() {
  const desktop = desktopTheme.value;
  return (
    <section data-testid="settings-appearance">
      <h4>Tema</h4>
      <div class="row" role="radiogroup" aria-label="Tema">
        {THEME_CHOICES.map(([id, text]) => (
          <label key={id} class="check">
            <input type="radio" name="tema" checked={themeChoice.value === id} onChange={() => (themeChoice.value = id)} data-testid={`theme-${id}`} />
            {text}
          </label>
        ))}
      </div>
      <p class="muted small">
        {desktop === "dark" ? "O sistema pede o tema escuro." : "“Sistema” segue a preferência de claro ou escuro da área de trabalho."}
      </p>
    </section>
  );
}

function KeysTab() {
  return (
    <section data-testid="settings-keys">
      <table class="keys">
        <tbody>
          {SHORTCUT_LIST.map(([keys, what]) => (
            <tr key={keys}>
              <td>
                <kbd>{keys}</kbd>
              </td>
              <td>{what}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

function About() {
  return (
    <section data-testid="settings-about">
      <p>
        {__TARVO_PRODUCT_NAME__} {__TARVO_VERSION__} ({__TARVO_IDENTIFIER__})
      </p>
      {host.value && (
        <p class="muted">
          Lado nativo: {host.value.appVersion}, {host.value.host}, {host.value.platform}, contrato {host.value.contractVersion}
        </p>
      )}
    </section>
  );
}

const TABS: [SettingsTab, string][] = [
  ["agent", "Agente"],
  ["memory", "Memória"],
  ["permissions", "Permissões"],
  ["catalog", "Catálogo"],
  ["appearance", "Aparência"],
  ["keys", "Atalhos"],
  ["about", "Sobre"],
];

export function Settings() {
  if (!settingsOpen.value) return null;
  const tab = settingsTab.value;
  const close = () => (settingsOpen.value = false);
  return (
    <Modal label="Configurações" onClose={close} class="settings" testId="settings">
      <header class="row">
        <h2 class="grow">Configurações</h2>
        <button class="icon-button" aria-label="Fechar" onClick={close} data-testid="close-settings">
          ×
        </button>
      </header>
      <TabList
        tabs={TABS}
        selected={tab}
        onSelect={(id) => (settingsTab.value = id)}
        label="Seções das configurações"
        panelId="settings-section"
        class="tabs"
        tabClass="tab"
        autofocus
        testId={(id) => `tab-${id}`}
      />
      <NoticePage page={`settings:${tab}`} />
      <div class="settings-body" role="tabpanel" id="settings-section" aria-labelledby={`settings-section-tab-${tab}`}>
        {tab === "agent" && <AgentTab />}
        {tab === "memory" && <MemoryTab />}
        {tab === "permissions" && <PolicyEditor />}
        {tab === "catalog" && <CatalogTab />}
        {tab === "appearance" && <AppearanceTab />}
        {tab === "keys" && <KeysTab />}
        {tab === "about" && <About />}
      </div>
    </Modal>
  );
}
