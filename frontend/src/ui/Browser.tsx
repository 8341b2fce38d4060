// The project's managed browser beside the chat: an address bar (go, back,
// reload), the page's screenshot, which a click reaches at the same point of
// the page and which can be taken again without reloading, fields to fill,
// type and press keys in, stop, and handing the same browser to the agent as
// an MCP server. A Node.js too old for the browser is said before any try.
import { useEffect, useLayoutEffect, useState } from "preact/hooks";
import { pagePoint, screenshotSource } from "../browser/model";
import {
  address,
  back,
  browserProject,
  busy,
  clickAt,
  clickSelector,
  connectAgent,
  connected,
  fieldText,
  fill,
  focusAddress,
  navigate,
  nodeWarning,
  page,
  press,
  reload,
  selector,
  showProject,
  snapshot,
  stop,
  typeAddress,
  typeText,
} from "../browser/store";
import type { BrowserKey } from "../client/browser_types";
import { currentProject } from "../state/workspace";

const KEYS: BrowserKey[] = ["Enter", "Tab", "Escape", "Backspace", "ArrowDown", "ArrowUp", "ArrowLeft", "ArrowRight", "Delete", "Home", "End", "SelectAll"];

// Nothing here can start while the tool path's Node.js cannot run the
// browser: the controls say why (the notice above them) instead of failing.
const blocked = () => nodeWarning.value !== null;
const why = () => (blocked() ? "browser-node" : undefined);

function AddressBar({ root }: { root: string }) {
  const working = busy.value || blocked();
  // A field taken away with the focus in it says no blur.
  useEffect(() => () => focusAddress(false), []);
  return (
    <form
      class="row"
      onSubmit={(e) => {
        e.preventDefault();
        void navigate(root);
      }}
    >
      <button type="button" class="icon-button" aria-label="Voltar" disabled={working} onClick={() => void back(root)} data-testid="browser-back">
        ←
      </button>
      <button type="button" class="icon-button" aria-label="Recarregar a página" title="Recarregar a página" disabled={working} onClick={() => void reload(root)} data-testid="browser-reload">
        ⟳
      </button>
      <input
        class="field grow"
        value={address.value}
        placeholder="https://…"
        aria-label="Endereço"
        onInput={(e) => typeAddress(e.currentTarget.value)}
        onFocus={() => focusAddress(true)}
        onBlur={() => focusAddress(false)}
        data-testid="browser-address"
      />
      <button class="button primary" type="submit" disabled={working} aria-describedby={why()} data-testid="browser-go">
        Ir
      </button>
    </form>
  );
}

function Screenshot({ root }: { root: string }) {
  const source = screenshotSource(page.value);
  if (!source) return <p class="muted small" data-testid="browser-empty">{page.value ? "O browser está parado." : "Nenhuma página ainda."}</p>;
  return (
    <img
      class="browser-shot"
      src={source}
      alt={page.value?.title ?? ""}
      title="Clique para clicar na página"
      onClick={(e) => {
        const box = e.currentTarget.getBoundingClientRect();
        const point = pagePoint(e.clientX - box.left, e.clientY - box.top, box, { width: page.value?.width ?? 1280, height: page.value?.height ?? 800 });
        if (point && !busy.value) void clickAt(root, point.x, point.y);
      }}
      data-testid="browser-shot"
    />
  );
}

function Inputs({ root }: { root: string }) {
  const [key, setKey] = useState<BrowserKey>("Enter");
  const [shift, setShift] = useState(false);
  const working = busy.value || blocked();
  return (
    <div class="browser-inputs">
      <input class="field" value={selector.value} placeholder="Seletor CSS" aria-label="Seletor" onInput={(e) => (selector.value = e.currentTarget.value)} data-testid="browser-selector" />
      <input class="field" value={fieldText.value} placeholder="Texto" aria-label="Texto" onInput={(e) => (fieldText.value = e.currentTarget.value)} data-testid="browser-text" />
      <div class="row">
        <button class="button" disabled={working || !selector.value} onClick={() => void clickSelector(root)} data-testid="browser-click">
          Clicar
        </button>
        <button class="button" disabled={working || !selector.value} onClick={() => void fill(root)} data-testid="browser-fill">
          Preencher
        </button>
        <button class="button" disabled={working || fieldText.value === ""} onClick={() => void typeText(root)} data-testid="browser-type">
          Digitar
        </button>
      </div>
      <div class="row">
        <select class="field" value={key} aria-label="Tecla" onChange={(e) => setKey(e.currentTarget.value as BrowserKey)} data-testid="browser-key">
          {KEYS.map((k) => (
            <option key={k} value={k}>
              {k}
            </option>
          ))}
        </select>
        <label class="row small">
          <input type="checkbox" checked={shift} onChange={(e) => setShift(e.currentTarget.checked)} />
          Shift
        </label>
        <button class="button" disabled={working} onClick={() => void press(root, key, shift)} data-testid="browser-press">
          Pressionar
        </button>
      </div>
    </div>
  );
}

export function BrowserPanel() {
  const project = currentProject.value;
  const root = project?.folderPath ?? null;
  // Before the panel can take input: a later effect would clear an address
  // typed in between.
  useLayoutEffect(() => {
    if (root) showProject(root);
  }, [root]);
  if (!root) return <section class="panel-body"><p class="muted">Abra uma sessão.</p></section>;
  const reply = browserProject.value === root ? page.value : null;
  const working = busy.value || blocked();
  return (
    <section class="panel-body browser" data-testid="browser-panel" data-busy={busy.value ? "1" : "0"}>
      {nodeWarning.value && (
        <p class="warn small" role="status" id="browser-node" data-testid="browser-node">
          {nodeWarning.value}
        </p>
      )}
      <AddressBar root={root} />
      <div class="row">
        <strong class="grow" data-testid="browser-title">{reply?.running ? reply.title || reply.url : ""}</strong>
        <button
          class="button"
          disabled={working}
          aria-describedby={why()}
          title="Mostra a página como ela está agora (também depois do agente), sem recarregá-la"
          onClick={() => void snapshot(root)}
          data-testid="browser-snapshot"
        >
          Capturar a tela
        </button>
        <button class="button" disabled={working} onClick={() => void stop(root)} data-testid="browser-stop">
          Parar
        </button>
      </div>
      <Screenshot root={root} />
      <Inputs root={root} />
      <div class="row">
        <button class="button" disabled={working} aria-describedby={why()} onClick={() => void connectAgent(root)} data-testid="browser-connect">
          Usar no agente
        </button>
      </div>
      {connected.value && <p class="small" data-testid="browser-connected">{connected.value}</p>}
    </section>
  );
}
