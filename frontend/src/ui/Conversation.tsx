// The conversation of one chat: messages, tool runs, errors and unknown
// frames, in a virtualised list.
import type { VNode } from "preact";
import { memo } from "preact/compat";
import { useEffect, useMemo, useReducer, useRef } from "preact/hooks";
import { splitBlocks, type Blocks } from "../chat/blocks";
import { newFollowState } from "../chat/follow";
import type { ViewItem } from "../chat/reducer";
import type { OlderView } from "../history/older";
import type { ChatSession } from "../state/chat";
import { batchRows, newRowBatch } from "./batched_rows";
import { copyFromCodeBlock } from "./clipboard";
import { loadedFormatter, whenFormatter } from "./formatter";
import { renderAllNow, renderedHtml, renderLater, renderNow } from "./markdown_later";
import { ToolRun } from "./ToolRun";
import { VirtualList } from "../widgets/VirtualList";

interface Rendered {
  blocks: Blocks | undefined;
  // The HTML of each finished block, by place.
  done: { text: string; html: string }[];
  // Whole groups of finished blocks at the start, each drawn by one element
  // kept from draw to draw (drawn again never while its blocks stay).
  frozen: { texts: string[]; node: VNode }[];
  open: { text: string; html: string } | null;
  // Drawn at least once: blocks it had no HTML for when it came on screen
  // wait for theirs after the paint (shown plainly meanwhile).
  drawn: boolean;
  later: Map<string, () => void>;
  // Waits for the formatter, for the open block.
  formatter: (() => void) | null;
}

// Finished blocks in whole groups of this many are drawn by one element: a
// long answer's update then passes over a few dozen groups, not thousands
// of blocks.
const GROUP = 32;

function Frozen({ html }: { html: string[] }) {
  return (
    <div class="markdown-block">
      {html.map((h, i) => (
        <div key={i} class="markdown-block" dangerouslySetInnerHTML={{ __html: h }} />
      ))}
    </div>
  );
}

// Drops the frozen groups from the first whose blocks changed (the final
// text may differ from what streamed).
function keepFrozen(rendered: Rendered, blocks: string[], finished: number): void {
  let kept = 0;
  for (const group of rendered.frozen) {
    const from = kept * GROUP;
    if (from + GROUP > finished || group.texts.some((text, i) => text !== blocks[from + i])) break;
    kept++;
  }
  rendered.frozen.length = kept;
}

// Freezes the whole groups at the start of `parts` (the blocks from the end
// of the frozen ones) whose HTML is there; answers the parts left.
function freeze(rendered: Rendered, parts: VNode[], html: (string | undefined)[], blocks: string[]): VNode[] {
  let taken = 0;
  while (taken + GROUP <= html.length && html.slice(taken, taken + GROUP).every((h) => h !== undefined)) {
    const from = rendered.frozen.length * GROUP;
    rendered.frozen.push({ texts: blocks.slice(from, from + GROUP), node: <Frozen key={`g${from}`} html={html.slice(taken, taken + GROUP) as string[]} /> });
    taken += GROUP;
  }
  return parts.slice(taken);
}

// An answer's Markdown, block by block: while it streams, the finished
// blocks keep their HTML and only the open one is rendered again; a long
// open block only every 2 KiB of growth, shown plain in between. An answer
// that comes on screen finished shows its text at once and its formatting
// right after the paint.
export function Markdown({ text, streaming }: { text: string; streaming: boolean }) {
  const memory = useRef<Rendered>({ blocks: undefined, done: [], frozen: [], open: null, drawn: false, later: new Map(), formatter: null });
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(
    () => () => {
      for (const cancel of memory.current.later.values()) cancel();
      memory.current.formatter?.();
    },
    [],
  );
  const rendered = memory.current;
  const split = splitBlocks(text, rendered.blocks);
  rendered.blocks = split;
  const blocks = split.blocks;
  const finished = streaming ? blocks.length - 1 : blocks.length;
  keepFrozen(rendered, blocks, finished);
  const from = rendered.frozen.length * GROUP;
  // The finished blocks this draw formats, formatted together.
  if (rendered.drawn) {
    const due: string[] = [];
    for (let i = from; i < finished; i++) {
      const known = rendered.done[i];
      if (!(known && known.text === blocks[i]) && !rendered.later.has(blocks[i])) due.push(blocks[i]);
    }
    if (due.length > 1) renderAllNow(due);
  }
  // The HTML of each finished block drawn as such (not plainly, for now).
  const html: (string | undefined)[] = [];
  const parts: VNode[] = [];
  for (let i = from; i < finished; i++) {
    const part = finishedBlock(rendered, blocks[i], i, () => redraw(0));
    html.push(part.html);
    parts.push(part.node);
  }
  if (streaming) parts.push(openBlock(rendered, blocks[blocks.length - 1], blocks.length - 1, () => redraw(0)));
  const loose = freeze(rendered, parts, html, blocks);
  rendered.done.length = finished;
  rendered.drawn = true;
  return (
    <div class="markdown" onClick={copyFromCodeBlock}>
      {rendered.frozen.map((group) => group.node)}
      {loose}
    </div>
  );
}

// A finished block: its HTML, rendered now or (for an answer coming on
// screen finished, or before the formatter is loaded) after the paint,
// shown plainly meanwhile.
function finishedBlock(rendered: Rendered, block: string, i: number, redraw: () => void): { node: VNode; html?: string } {
  const known = rendered.done[i];
  if (known && known.text === block) return { node: <div key={i} class="markdown-block" dangerouslySetInnerHTML={{ __html: known.html }} />, html: known.html };
  const html = renderedHtml(block) ?? (rendered.drawn && !rendered.later.has(block) ? renderNow(block) : undefined);
  if (html === undefined) {
    if (!rendered.later.has(block)) {
      rendered.later.set(
        block,
        renderLater(block, () => {
          rendered.later.delete(block);
          redraw();
        }),
      );
    }
    return {
      node: (
        <div key={i} class="markdown-block plain-tail" data-pending="1">
          {block}
        </div>
      ),
    };
  }
  rendered.done[i] = { text: block, html };
  return { node: <div key={i} class="markdown-block" dangerouslySetInnerHTML={{ __html: html }} />, html };
}

// The block that still grows: rendered again as it grows, a long one every
// 2 KiB (the rest shown plainly after it); plainly until the formatter is
// loaded.
function openBlock(rendered: Rendered, block: string, i: number, redraw: () => void): VNode {
  const formatter = loadedFormatter();
  if (!formatter) {
    rendered.formatter ??= whenFormatter(() => {
      rendered.formatter = null;
      redraw();
    });
    return (
      <div key={i} class="markdown-block plain-tail" data-pending="1">
        {block}
      </div>
    );
  }
  const settled = block.length > 4096 ? block.slice(0, block.length - (block.length % 2048)) : block;
  if (rendered.open?.text !== settled) rendered.open = { text: settled, html: formatter.renderMarkdown(settled) };
  const tail = block.slice(settled.length);
  return (
    <div key={i} class="markdown-block">
      <div class="markdown-block" dangerouslySetInnerHTML={{ __html: rendered.open.html }} />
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
          {onFork && item.key > 0 && (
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
      return <ToolRun item={item} />;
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
    case "image":
      return (
        <div class="item user" data-testid="item-image">
          {item.source === null ? (
            <span class="muted small">imagem (carregando…)</span>
          ) : item.source.startsWith("error:") ? (
            <span class="error-text small">{item.source.slice(6)}</span>
          ) : (
            <img class="history-image" alt="imagem do histórico" src={item.source} />
          )}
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

type Row = ViewItem | { kind: "history"; key: string };

const HISTORY_TEXT: Record<OlderView["state"], string> = {
  idle: "Role até aqui para ler o histórico anterior do agente.",
  loading: "Lendo o histórico do agente…",
  more: "Há mais no histórico do agente: role até aqui de novo.",
  done: "Início da conversa.",
  error: "",
};

function HistoryRow({ chat }: { chat: ChatSession }) {
  const older = chat.older.view.value;
  return (
    <div class="item notice history-row" data-testid="history-row" data-state={older.state}>
      {older.state === "error" ? <span class="error-text">{older.error}</span> : HISTORY_TEXT[older.state]}
      {(older.state === "idle" || older.state === "more" || older.state === "error") && (
        <>
          {" "}
          <button class="link" onClick={() => void chat.older.next()} data-testid="history-load">
            {older.state === "error" ? "Ler novamente" : "Carregar agora"}
          </button>
        </>
      )}
    </div>
  );
}

// The row that reads the agent's older history: only where there is some
// (or a read is under way or failed).
function showsHistory(chat: ChatSession | undefined, readable: boolean): boolean {
  if (!chat) return false;
  const older = chat.older.view.value;
  return older.items.length > 0 || older.state === "loading" || older.state === "error" || (readable && chat.older.exists.value === true);
}

const NO_FOLLOW = newFollowState();

// A row's height before it is drawn, near enough that a screenful of new
// rows lands where it will stay: tool runs are one folded line, messages
// grow with their text. Once rows of the kind were measured, their heights
// are taken instead (a folded tool run's, a message's of the same length):
// a row drawn at its true height moves nothing when it is measured, and the
// list is not drawn and laid out a second time before the paint.
export function estimateRow(row: Row): number {
  // Asked again for every row each time the list grows: a message's lines
  // are counted once.
  const known = estimates.get(row);
  if (known !== undefined) return known;
  const estimate = learnedHeight(row) ?? estimateOnce(row);
  estimates.set(row, estimate);
  return estimate;
}

const estimates = new WeakMap<Row, number>();

// Measured heights: the lowest of a tool run's (folded; an opened one is
// taller) and a message's by kind and text length, the last few hundred.
const learned = { tool: Infinity, messages: new Map<string, number>() };
const LEARNED_MESSAGES = 512;

const messageKey = (row: Row) => (row.kind === "user" || row.kind === "assistant" ? `${row.kind} ${row.text.length} ${row.kind === "assistant" && row.thinking ? 1 : 0}` : null);

function learnedHeight(row: Row): number | undefined {
  if (row.kind === "tool") return Number.isFinite(learned.tool) ? learned.tool : undefined;
  const key = messageKey(row);
  return key === null ? undefined : learned.messages.get(key);
}

export function rowMeasured(row: Row, size: number): void {
  if (!(size > 0)) return;
  if (row.kind === "tool") {
    learned.tool = Math.min(learned.tool, size);
    return;
  }
  // A message still streaming is measured at every length it passes.
  const key = row.kind === "assistant" && row.streaming ? null : messageKey(row);
  if (key === null) return;
  learned.messages.delete(key);
  learned.messages.set(key, size);
  if (learned.messages.size > LEARNED_MESSAGES) learned.messages.delete(learned.messages.keys().next().value as string);
}

function estimateOnce(row: Row): number {
  switch (row.kind) {
    case "tool":
      return 46;
    case "user":
    case "assistant": {
      const text = row.text;
      let lines = 1;
      for (let at = text.indexOf("\n"); at >= 0 && lines < 200; at = text.indexOf("\n", at + 1)) lines++;
      return Math.min(4000, 32 + 24 * (lines + Math.floor(text.length / 90)));
    }
    default:
      return 40;
  }
}

// While a turn runs, rows that came since the last batch wait for the next
// one (a few a second); the rows drawn keep changing as the agent streams.
function useBatchedRows(rows: Row[], live: boolean): Row[] {
  const batch = useRef(newRowBatch());
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const { count, due } = batchRows(batch.current, rows.length, rows[0]?.key, live, performance.now());
  useEffect(() => {
    if (due === null) return;
    const timer = setTimeout(() => redraw(0), Math.max(0, due - performance.now()) + 1);
    return () => clearTimeout(timer);
  }, [due]);
  // The same rows as last time are the same list: nothing is drawn again.
  const last = useRef<Row[]>([]);
  const drawn = last.current;
  let same = drawn.length === count;
  for (let i = count - 1; same && i >= 0; i--) same = drawn[i] === rows[i] || (drawn[i].kind === "history" && rows[i].kind === "history");
  if (!same) {
    last.current = count === rows.length ? rows : rows.slice(0, count);
    if (count > drawn.length) window.__TARVO_BENCH__?.rowsDrawn?.(last.current.slice(drawn.length));
  }
  return last.current;
}

// Reads the chat's items itself, so that a streaming answer draws this list
// again and not the chat around it.
export function Conversation({ chat, items: given, onFork }: { chat?: ChatSession; items?: ViewItem[]; onFork?: (index: number) => void }) {
  const items = given ?? chat?.view.value.items ?? [];
  // The agent's history is there to read only while its agent runs.
  const readable = !!chat && chat.chip.value.kind === "ready";
  const history = showsHistory(chat, readable);
  const older = chat ? chat.older.view.value.items : [];
  const all: Row[] = history ? [{ kind: "history", key: "history" }, ...older, ...items] : [...older, ...items];
  const live = chat?.view.value.running ?? false;
  const rows = useBatchedRows(all, live);
  const reachTop = readable && history;
  return useMemo(() => (
    <VirtualList<Row>
      class="conversation"
      testId="conversation"
      items={rows}
      keyOf={(item) => item.key}
      estimate={96}
      estimateOf={estimateRow}
      onMeasured={rowMeasured}
      overscan={6}
      follow={chat?.follow ?? NO_FOLLOW}
      live={live}
      onReachTop={reachTop ? () => void chat!.older.next() : undefined}
      render={(item) => (item.kind === "history" ? <HistoryRow chat={chat!} /> : <Item item={item} onFork={onFork} />)}
    />
  ), [rows, chat, onFork, reachTop, live]);
}
