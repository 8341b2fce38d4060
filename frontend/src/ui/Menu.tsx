// A "⋯" button that opens a short list of actions; the list closes when an
// action runs or the pointer leaves it.
import { useSignal } from "@preact/signals";

export function Menu({ label, items, testId }: { label: string; items: [string, () => void][]; testId?: string }) {
  const open = useSignal(false);
  return (
    <div class="menu" onMouseLeave={() => (open.value = false)}>
      <button class="icon-button" title={label} aria-label={label} data-testid={testId} onClick={(e) => { e.stopPropagation(); open.value = !open.value; }}>
        ⋯
      </button>
      {open.value && (
        <div class="menu-items" role="menu">
          {items.map(([text, run]) => (
            <button key={text} role="menuitem" class="menu-item" onClick={(e) => { e.stopPropagation(); open.value = false; run(); }}>
              {text}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
