// What the providers page shows, worked out from the native answers: an
// amount of a quota as one line, when it resets, a login's phase.
import type { LoginStatus, UsageAmount, UsageWindow, VendorReport } from "../client/providers_types";

function numberText(n: number): string {
  return Number.isInteger(n) ? String(n) : n.toFixed(2).replace(/\.?0+$/, "");
}

// "3 de 10 req (30%)", "restam 7 req", "45% usado", or "—" when the agent
// gave no figure.
export function amountText(amount: UsageAmount): string {
  const unit = amount.unit ? ` ${amount.unit}` : "";
  const fraction = amount.usedFraction ?? (amount.remainingFraction !== null ? 1 - amount.remainingFraction : null);
  const percent = fraction !== null ? `${Math.round(fraction * 100)}%` : null;
  if (amount.used !== null && amount.limit !== null) {
    return `${numberText(amount.used)} de ${numberText(amount.limit)}${unit}${percent ? ` (${percent})` : ""}`;
  }
  if (amount.remaining !== null) return `restam ${numberText(amount.remaining)}${unit}`;
  if (amount.used !== null) return `${numberText(amount.used)}${unit} usados`;
  if (percent) return `${percent} usado`;
  return "—";
}

// The share used, 0 to 1, for a bar; null without one.
export function usedShare(amount: UsageAmount): number | null {
  if (amount.usedFraction !== null) return Math.min(1, Math.max(0, amount.usedFraction));
  if (amount.remainingFraction !== null) return Math.min(1, Math.max(0, 1 - amount.remainingFraction));
  if (amount.used !== null && amount.limit !== null && amount.limit > 0) return Math.min(1, Math.max(0, amount.used / amount.limit));
  return null;
}

// "renova em 3 h 5 min" from the window's reset time, or null.
export function resetText(window: UsageWindow | null, nowMs: number): string | null {
  if (!window || window.resetsAt === null) return null;
  const minutes = Math.max(0, Math.round((window.resetsAt - nowMs) / 60000));
  if (minutes < 60) return `renova em ${minutes} min`;
  const hours = Math.floor(minutes / 60);
  if (hours < 48) return `renova em ${hours} h${minutes % 60 ? ` ${minutes % 60} min` : ""}`;
  return `renova em ${Math.round(hours / 24)} dias`;
}

// The heading of a report: the provider and, when known, its account.
export function reportTitle(report: VendorReport): string {
  return report.accountLabel ? `${report.provider} — ${report.accountLabel}` : report.provider;
}

export type LoginPhase = "idle" | "running" | "done" | "failed";

export function loginPhase(status: LoginStatus | null): LoginPhase {
  if (!status) return "idle";
  if (!status.done) return "running";
  return status.success ? "done" : "failed";
}
