// A question of an agent that waits in a session not on screen is announced
// in the window, with a way to open that session; the notice goes once the
// question is answered or the session opened.
import { clearNotices, findSession, notify } from "./app";

const scopeOf = (sessionId: string) => `approval:${sessionId}`;

export function announceApproval(sessionId: string, open: () => void): void {
  const title = findSession(sessionId)?.session.title;
  const text = title ? `A sessão "${title}" aguarda sua aprovação.` : "Outra sessão aguarda sua aprovação.";
  notify("warning", text, scopeOf(sessionId), { action: { label: "Abrir a sessão", run: open }, lasting: true });
}

export function settleApproval(sessionId: string): void {
  clearNotices(scopeOf(sessionId));
}
