// What the providers page shows, worked out from the native answers: an
// amount of a quota as one line, how close to its end it is, when it
// resets, a model's age, a login's phase.
import type { LoginStatus, OllamaModel, UsageAmount, UsageWindow, VendorReport } from "../client/providers_types";
import { englishAgeText, englishFigureText, numberText } from "../text/format";

// "95.000 de 100.000 tokens (95%)", "restam 7 req", "45% usado", or "—" when
// the agent gave no figure.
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

export type QuotaLevel = "ok" | "warn" | "danger";

// How close a quota is to its end, said in words beside its bar's colour:
// a warning from 80 % used, danger from 95 %.
export function quotaLevel(share: number | null): { level: QuotaLevel; text: string | null } {
  if (share === null || share < 0.8) return { level: "ok", text: null };
  if (share < 0.95) return { level: "warn", text: "perto do limite" };
  return { level: "danger", text: share >= 1 ? "esgotada" : "quase esgotada" };
}

// A local model's size and age as one line ("5,2 GB · há 2 dias"); the tool
// prints both in English.
export function modelLine(model: OllamaModel): string {
  const size = model.size === null ? null : englishFigureText(model.size);
  const age = model.modified === null ? null : englishAgeText(model.modified);
  return [size, age].filter(Boolean).join(" · ");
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
