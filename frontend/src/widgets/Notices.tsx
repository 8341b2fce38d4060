// The one stack of notices: floating above the composer while no dialog is
// open, and inside the topmost dialog (in its flow, above its content) while
// one is, so that a notice never covers a dialog's actions. Errors stay
// until closed; the others go by themselves.
import { useLayoutEffect } from "preact/hooks";
import { dialogNotices, dismiss, enterNoticePage, leaveNoticePage, notices } from "../state/app";

// Marks `page` as on screen while this is drawn: the notices raised
// meanwhile go with it.
// The page is taken when the tab's content is committed, not after the next
// paint: a press on the new tab's controls can come before that paint, and
// its notice would go to the tab being left and be dropped with it.
export function NoticePage({ page }: { page: string }) {
  useLayoutEffect(() => {
    enterNoticePage(page);
    return () => leaveNoticePage(page);
  }, [page]);
  return null;
}

// `since`: inside a dialog, the notice mark taken when it opened.
export function NoticeStack({ inline = false, since = 0 }: { inline?: boolean; since?: number }) {
  const list = inline ? dialogNotices(notices.value, since) : notices.value;
  if (inline && list.length === 0) return null;
  return (
    <div class={inline ? "notices inline" : "notices"} aria-live="polite" data-testid="notices">
      {list.map((n) => (
        <div key={n.id} class={`notice-toast ${n.kind}`} role={n.kind === "error" ? "alert" : "status"} data-testid={`notice-${n.kind}`}>
          <span class="grow">{n.text}</span>
          {n.action && (
            <button
              class="button small-button"
              onClick={() => {
                dismiss(n.id);
                n.action?.run();
              }}
              data-testid="notice-action"
            >
              {n.action.label}
            </button>
          )}
          <button class="icon-button" aria-label="Fechar aviso" onClick={() => dismiss(n.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
