// The open chat: its header with the agent's status chip and model picker,
// the conversation, and the prompt box (Ctrl+Enter sends). Files dropped on
// the window are attached through the dropped-file reader.
import { useSignal } from "@preact/signals";
import { useEffect, useRef } from "preact/hooks";
import { api, errorText, events, parseModelCatalog } from "../client/api";
import { attempt, findSession, notify, selectedSessionId, sidePanel } from "../state/app";
import { CHIP_TEXT, chatFor, type Attachment, type ChatSession } from "../state/chat";
import { agentBinary, chosenModel } from "../state/layout";
import { Conversation } from "./Conversation";

const models = { binary: null as string | null, list: null as Promise<{ id: string; name: string; provider: string }[]> | null };

function ModelPicker({ chat }: { chat: ChatSession }) {
  const list = useSignal<{ id: string; name: string; provider: string }[]>([]);
  const failed = useSignal<string | null>(null);
  useEffect(() => {
    if (!models.list || models.binary !== agentBinary.value) {
      models.binary = agentBinary.value;
      models.list = api.listModels(agentBinary.value).then(parseModelCatalog);
    }
    models.list.then((l) => (list.value = l)).catch((e) => (failed.value = errorText(e)));
  }, [agentBinary.value]);
  const chosen = chosenModel.value;
  const value = chosen ? `${chosen.provider}\u0000${chosen.id}` : "";
  return (
    <select
      class="field model"
      value={value}
      title={failed.value ?? "Modelo"}
      aria-label="Modelo"
      onChange={(e) => {
        const [provider, id] = e.currentTarget.value.split("\u0000");
        if (id) void chat.setModel(provider, id);
      }}
    >
      <option value="">{failed.value ? "Modelos indisponíveis" : "Modelo padrão"}</option>
      {list.value.map((m) => (
        <option key={`${m.provider}/${m.id}`} value={`${m.provider}\u0000${m.id}`}>
          {m.name}
          {m.provider ? ` (${m.provider})` : ""}
        </option>
      ))}
    </select>
  );
}

function Composer({ chat }: { chat: ChatSession }) {
  const text = useSignal("");
  const attachments = useSignal<Attachment[]>([]);
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    let stop: (() => void) | null = null;
    void events
      .on("tarvo://drag-drop", async (drop) => {
        for (const path of drop.paths) {
          try {
            const file = await api.readDroppedFile(path);
            attachments.value = [...attachments.value, file];
          } catch (error) {
            notify("error", errorText(error));
          }
        }
      })
      .then((s) => (stop = s));
    return () => stop?.();
  }, [chat]);
  useEffect(() => area.current?.focus(), [chat]);
  const send = () => {
    const prompt = text.value;
    const files = attachments.value;
    if (!prompt.trim() && files.length === 0) return;
    text.value = "";
    attachments.value = [];
    void chat.send(prompt, files);
  };
  return (
    <div class="composer">
      {attachments.value.length > 0 && (
        <div class="attachments">
          {attachments.value.map((a, i) => (
            <span class="chip" key={i}>
              {a.name} ({Math.ceil(a.size / 1024)} KiB)
              <button class="icon-button" aria-label="Remover anexo" onClick={() => (attachments.value = attachments.value.filter((_, j) => j !== i))}>
                ×
              </button>
            </span>
          ))}
        </div>
      )}
      <textarea
        ref={area}
        class="field prompt"
        id="prompt"
        placeholder="Escreva para o agente. Ctrl+Enter envia; solte arquivos na janela para anexá-los."
        value={text.value}
        onInput={(e) => (text.value = e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            send();
          }
        }}
        data-testid="prompt"
      />
      <button class="button primary" onClick={send} data-testid="send">
        Enviar
      </button>
    </div>
  );
}

export function Chat() {
  const id = selectedSessionId.value;
  const found = findSession(id);
  if (!id || !found) {
    return (
      <main class="chat empty-chat">
        <p class="muted">Escolha uma sessão na barra lateral ou crie um projeto.</p>
      </main>
    );
  }
  const chat = chatFor(id);
  const view = chat.view.value;
  const chip = chat.chip.value;
  return (
    <main class="chat" data-testid="chat">
      <header class="chat-head">
        <div class="grow title-block">
          <strong data-testid="chat-title">{found.session.title}</strong>
          <span class="muted small path">{found.project.name} · {found.project.folderPath}</span>
        </div>
        <span class={`status-chip ${chip.kind}`} title={chip.message ?? ""} data-testid="status-chip" data-status={chip.kind}>
          {CHIP_TEXT[chip.kind]}
        </span>
        <ModelPicker chat={chat} />
        {chip.kind === "starting" && (
          <button class="button" onClick={() => void chat.cancelStart()} data-testid="cancel-start">
            Cancelar abertura
          </button>
        )}
        {view.running && (
          <button class="button danger" onClick={() => void chat.stop()} data-testid="stop">
            Parar
          </button>
        )}
        {chat.generation === null && chip.kind !== "starting" && chip.kind !== "loading" && (
          <button class="button" onClick={() => void attempt(() => chat.startAgent())} data-testid="reconnect">
            Iniciar agente
          </button>
        )}
        <button class={sidePanel.value === "checkpoints" ? "button active" : "button"} onClick={() => (sidePanel.value = sidePanel.value === "checkpoints" ? "none" : "checkpoints")} data-testid="open-checkpoints">
          Checkpoints
        </button>
        <button class={sidePanel.value === "log" ? "button active" : "button"} onClick={() => (sidePanel.value = sidePanel.value === "log" ? "none" : "log")} data-testid="open-log">
          Log{chat.stderr.value.length ? ` (${chat.stderr.value.length})` : ""}
        </button>
      </header>
      {chip.message && (chip.kind === "error" || chip.kind === "exited" || chip.kind === "superseded") && (
        <p class="banner" role="status">{chip.message}</p>
      )}
      <Conversation items={view.items} onFork={chat.forkAndOpen} />
      <Composer chat={chat} />
    </main>
  );
}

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
