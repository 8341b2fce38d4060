// A row of tabs after the WAI-ARIA tab pattern: one Tab stop (the shown
// tab), the arrows and Home/End move between tabs and show the one they
// land on, and each tab names the panel it controls.
import type { JSX } from "preact";
import { tabKeyTarget } from "../keys/tabs";

interface Props<T extends string> {
  tabs: readonly (readonly [T, string])[];
  selected: T | null;
  onSelect: (id: T) => void;
  label: string;
  // The panel's id (aria-controls) and the prefix of each tab's id.
  panelId: string;
  class: string;
  tabClass: string;
  testId: (id: T) => string;
  title?: (id: T, text: string) => string | undefined;
  // The shown tab takes the focus when a dialog opens (modal.tsx).
  autofocus?: boolean;
}

export function TabList<T extends string>(props: Props<T>) {
  const { tabs, selected, onSelect } = props;
  // With none shown, the first tab is the row's Tab stop.
  const stop = selected !== null && tabs.some(([id]) => id === selected) ? selected : tabs[0]?.[0];
  const onKeyDown = (e: JSX.TargetedKeyboardEvent<HTMLButtonElement>, index: number) => {
    const target = tabKeyTarget(e.key, index, tabs.length);
    if (target === null || e.altKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    onSelect(tabs[target][0]);
    (e.currentTarget.parentElement?.children[target] as HTMLElement | undefined)?.focus();
  };
  return (
    <div class={props.class} role="tablist" aria-label={props.label}>
      {tabs.map(([id, text], i) => (
        <button
          key={id}
          type="button"
          role="tab"
          id={`${props.panelId}-tab-${id}`}
          aria-selected={selected === id}
          aria-controls={props.panelId}
          tabIndex={id === stop ? 0 : -1}
          class={selected === id ? `${props.tabClass} active` : props.tabClass}
          title={props.title?.(id, text)}
          data-autofocus={(props.autofocus && selected === id) || undefined}
          onClick={() => onSelect(id)}
          onKeyDown={(e) => onKeyDown(e, i)}
          data-testid={props.testId(id)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
