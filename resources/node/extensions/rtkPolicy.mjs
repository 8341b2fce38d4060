// @ts-check
// Pure helpers that decide whether RTK can rewrite the agent's shell commands.

export const MINIMUM_RTK_VERSION = "0.23.0";

const VERSION_PATTERN = /\brtk\s+v?(\d+)\.(\d+)\.(\d+)(?:[-+][\w.-]+)?/i;
const RTK_COMMAND = /^\s*rtk(?:\.exe)?\s/i;

export function parseRtkVersion(output) {
  const match = VERSION_PATTERN.exec(String(output ?? ""));
  if (!match) return null;
  const numbers = match.slice(1, 4);
  return { raw: numbers.join("."), parts: numbers.map(Number) };
}

function versionParts(value) {
  if (Array.isArray(value)) {
    return value.length === 3 && value.every((n) => typeof n === "number" && Number.isFinite(n)) ? value : null;
  }
  if (typeof value !== "string") return null;
  return parseRtkVersion(`rtk ${value}`)?.parts ?? null;
}

export function compareVersions(left, right) {
  const a = versionParts(left);
  const b = versionParts(right);
  if (!a || !b) return null;
  for (let i = 0; i < 3; i += 1) {
    if (a[i] !== b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

export function supportsRtkRewrite(output, disabled = false) {
  if (disabled !== false) return false;
  const parsed = parseRtkVersion(output);
  if (!parsed) return false;
  const order = compareVersions(parsed.parts, MINIMUM_RTK_VERSION);
  return order !== null && order >= 0;
}

export function rewriteCommandResult(command, result) {
  const text = typeof command === "string" ? command : "";
  if (text.trim() === "" || RTK_COMMAND.test(text)) return text;
  if (!result || result.code !== 0 || typeof result.stdout !== "string") return text;
  const rewritten = result.stdout.trim();
  return rewritten !== "" && rewritten !== text ? rewritten : text;
}
