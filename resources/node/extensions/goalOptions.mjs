// @ts-check
// The `--name=value` words of a `/studio-goal` argument, read the same way
// by every sub-command. It imports nothing of the extension, so any module
// of it may read an option without tying itself to the command.

const OPTION_WORD = /^--([A-Za-z0-9][A-Za-z0-9-]*)=(.*)$/;
const BASE64_VALUE = /^[A-Za-z0-9+/=_-]*$/;

/** @param {string} word */
export const optionName = (word) => OPTION_WORD.exec(word)?.[1] ?? null;
/** @param {string} word */
export const optionValue = (word) => OPTION_WORD.exec(word)?.[2] ?? null;

/**
 * The value of the first option among the argument's words named by one
 * of `names`, or null.
 * @param {string} argument @param {...string} names
 * @returns {string | null}
 */
export function optionOf(argument, ...names) {
  for (const word of argument.split(" ")) {
    if (names.includes(optionName(word) ?? "")) return optionValue(word);
  }
  return null;
}

/**
 * UTF-8 text from base64 in the standard or URL-safe alphabet, with or
 * without padding; null for anything else.
 * @param {string | null} value
 */
export function decodeBase64Option(value) {
  if (value === null || !BASE64_VALUE.test(value)) return null;
  const body = value.replace(/=+$/, "").replace(/-/g, "+").replace(/_/g, "/");
  if (!/^[A-Za-z0-9+/]*$/.test(body) || body.length % 4 === 1) return null;
  return Buffer.from(body, "base64").toString("utf8");
}
