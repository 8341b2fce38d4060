// One tool run in the conversation: the tool's name with what it acted on
// (a command, a file, its main argument) and its state; opened, its command,
// its result as text (long output folded), an edit as a diff, failures in
// the error colour, and the raw JSON behind a toggle.
import { useState } from "preact/hooks";
import type { ViewItem } from "../chat/reducer";
import { foldLines, toolDiff, toolResultText, toolTarget, type DiffLine } from "../chat/tools";

type ToolItem = Extract<ViewItem, { kind: "tool" }>;

export function pretty(value: unknown): string {
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value, null, 2) ?? String(value);
  } catch {
    return String(value);
  }
}

function Folded({ text, class: className, limit = 30 }: { text: string; class: string; limit?: number }) {
  const [all, setAll] = useState(false);
  const folded = foldLines(text, limit);
  return (
    <>
      <pre class={className}>{all ? text : folded.shown}</pre>
      {folded.hidden > 0 && (
        <button class="link small" onClick={() => setAll(!all)} data-testid="tool-show-all">
          {all ? "mostrar menos" : `mostrar tudo (mais ${folded.hidden} linhas)`}
        </button>
      )}
    </>
  );
}

const DIFF_CLASS: Record<DiffLine["sign"], string> = { "+": "added", "-": "removed", "@": "hunk", " ": "same" };

function Diff({ lines }: { lines: DiffLine[] }) {
  const [all, setAll] = useState(false);
  const limit = 80;
  const shown = all || lines.length <= limit + 5 ? lines : lines.slice(0, limit);
  return (
    <>
      <pre class="tool-diff" data-testid="tool-diff">
        {shown.map((l, i) => (
          <span key={i} class={`diff-line ${DIFF_CLASS[l.sign]}`}>
            {l.sign === "@" ? l.text : `${l.sign} ${l.text}`}
            {"\n"}
          </span>
        ))}
      </pre>
      {shown.length < lines.length && (
        <button class="link small" onClick={() => setAll(true)}>
          mostrar tudo (mais {lines.length - shown.length} linhas)
        </button>
      )}
    </>
  );
}

function Body({ item }: { item: ToolItem }) {
  const [raw, setRaw] = useState(false);
  const args = item.args as Record<string, unknown> | null;
  const command = args && typeof args.command === "string" ? args.command : null;
  const diff = toolDiff(item.args, item.result);
  const text = item.result === null ? null : toolResultText(item.result);
  return (
    <div class="tool-body">
      {command && <Folded class="tool-command" text={`$ ${command}`} limit={12} />}
      {diff && <Diff lines={diff} />}
      {text !== null && text.trim() !== "" && <Folded class={item.isError ? "tool-output failed" : "tool-output"} text={text} />}
      {item.result !== null && text === null && !diff && <pre class={item.isError ? "tool-output failed" : "tool-output"}>{pretty(item.result)}</pre>}
      <button class="link small" onClick={() => setRaw(!raw)} aria-expanded={raw} data-testid="tool-raw-toggle">
        {raw ? "ocultar JSON" : "ver JSON"}
      </button>
      {raw && (
        <div data-testid="tool-raw">
          <h4>Argumentos</h4>
          <pre>{pretty(item.args)}</pre>
          {item.result !== null && (
            <>
              <h4>Resultado</h4>
              <pre>{pretty(item.result)}</pre>
            </>
          )}
        </div>
      )}
    </div>
  );
}

export function ToolRun({ item }: { item: ToolItem }) {
  const [open, setOpen] = useState(false);
  const target = toolTarget(item.args);
  const state = item.running ? "executando…" : item.isError ? "falhou" : "concluída";
  return (
    <details class={item.isError ? "item tool failed" : "item tool"} data-testid="item-tool" data-state={item.running ? "running" : item.isError ? "failed" : "done"} onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary>
        <span class="tool-name">{item.name}</span>
        {target && (
          <code class="tool-target" data-testid="tool-target">
            {target}
          </code>
        )}
        <span class={item.isError ? "tool-state error-text" : "tool-state muted"}>{state}</span>
      </summary>
      {open && <Body item={item} />}
    </details>
  );
}
