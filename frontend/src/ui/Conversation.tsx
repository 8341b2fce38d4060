// The conversation of one chat: messages, tool runs, errors and unknown
// frames, in a virtualised list.
import { memo } from "preact/compat";
import { useMemo } from "preact/hooks";
import type { ViewItem } from "../chat/reducer";
import { renderMarkdown } from "./markdown";
import { VirtualList } from "./VirtualList";

function pretty(value: unknown): string {
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value, null, 2) ?? String(value);
  } catch {
    return String(value);
  }
}

// Markdown of an answer still streaming is redrawn as text arrives; long
// ones only every 2 KiB of growth, shown plain in between.
function Markdown({ text, streaming }: { text: string; streaming: boolean }) {
  const settled = streaming && text.length > 4096 ? text.slice(0, text.length - (text.length % 2048)) : text;
  const html = useMemo(() => renderMarkdown(settled), [settled]);
  const tail = text.slice(settled.length);
  return (
    <div class="markdown">
      <div dangerouslySetInnerHTML={{ __html: html }} />
      {tail && <span class="plain-tail">{tail}</span>}
    </div>
  );
}

const Item = memo(function Item({ item, onFork }: { item: ViewItem; onFork?: (index: number) => void }) {
  switch (item.kind) {
    case "user":
      return (
        <div class="item user" data-testid="item-user">
          <div class="bubble">{item.text}</div>
          {onFork && (
            <button class="link small fork" onClick={() => onFork(item.index)} title="Nova sessão com a conversa até aqui">
              Bifurcar daqui
            </button>
          )}
          {item.attachments.length > 0 && <div class="muted small">Anexos: {item.attachments.join(", ")}</div>}
        </div>
      );
    case "assistant":
      return (
        <div class={item.streaming ? "item assistant streaming" : "item assistant"} data-testid="item-assistant">
          {item.thinking && (
            <details class="thinking">
              <summary>Raciocínio</summary>
              <pre>{item.thinking}</pre>
            </details>
          )}
          {item.text && <Markdown text={item.text} streaming={item.streaming} />}
          {item.error && <p class="error-text">{item.error}</p>}
        </div>
      );
    case "tool":
      return (
        <details class={item.isError ? "item tool failed" : "item tool"} data-testid="item-tool">
          <summary>
            <span class="tool-name">{item.name}</span>
            <span class="muted small">{item.running ? " executando…" : item.isError ? " falhou" : " concluída"}</span>
          </summary>
          <div class="tool-body">
            <h4>Argumentos</h4>
            <pre>{pretty(item.args)}</pre>
            {item.result !== null && (
              <>
                <h4>Resultado</h4>
                <pre>{pretty(item.result)}</pre>
              </>
            )}
          </div>
        </details>
      );
    case "error":
      return (
        <div class="item error" role="alert" data-testid="item-error">
          {item.text}
        </div>
      );
    case "notice":
      return (
        <div class="item notice" data-testid="item-notice">
          {item.text}
        </div>
      );
    case "raw":
      return (
        <div class="item raw" data-testid="item-raw">
          <span class="raw-type">{item.frameType}</span> <code>{item.text}</code>
        </div>
      );
  }
});

export function Conversation({ items, onFork }: { items: ViewItem[]; onFork?: (index: number) => void }) {
  return (
    <VirtualList
      class="conversation"
      testId="conversation"
      items={items}
      keyOf={(item) => item.key}
      render={(item) => <Item item={item} onFork={onFork} />}
    />
  );
}
