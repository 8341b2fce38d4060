// @ts-check
// Masking of worker replies: they are shown in the product and handed to
// dependent workers, so injected system notices and credentials go.

/**
 * Prefixes of well-known providers' API keys (two or three lowercase letters
 * and a hyphen). This list is the one source of truth: the native one-line
 * error text of a Builder batch masks the same four prefixes, in this order,
 * and must be kept equal to it.
 */
export const VENDOR_KEY_PREFIXES = Object.freeze(["sk-", "xai-", "csk-", "pk-"]);

export const SECRET_MARKER = "[segredo oculto]";
export const DEFAULT_REPLY_MASK_CHARS = 2_400;

const INVISIBLE = /[\u200B\u200C\u200D\uFE0E\uFE0F]/g;
const NOTICE_TAG_START = /^\s*<(?:irc|system-notice|system-reminder)(?![\w-])/i;
const MEMORY_HANDOFF_START =
  /^\s*(?:>\s*)?(?:#{1,6}\s*)?(?:\p{Extended_Pictographic}\s*)?(?:\*\*)?ai-memory:\s*(?:pending handoff from previous session|your usual choices)/iu;
// A value that is already the marker counts as one token, so masking twice changes nothing.
const BEARER = /\b(Bearer)([ \t]+)(?:\[segredo oculto\](?=\s|$)|\S+)/gi;
// A quoted value is left to CREDENTIAL_VALUE, which masks it whole.
const API_KEY_VALUE = /(api[_ -]?key\s*[:=]\s*)(?:\[segredo oculto\](?=[\s,;]|$)|(?!["'])[^\s,;]+)/gi;
// Assignments as environments, command lines, settings and JSON print them:
// glued to "=", or after ":" or "=" with blanks around and a quoted name, as
// the app's own masking reads them. A name counts at its end or before a "_"
// or "-" that goes on (aws_access_key_id, not max_tokens), so that code
// talking about tokens is left as it is; "==" is a comparison. A quoted
// value goes whole, blanks and all, its quotes kept. "authorization" names
// one before "=" only: after ":" it is the header, its scheme kept.
const CREDENTIAL_VALUE =
  /((?:password|passwd|token|secret|api[_ -]?key|access[_-]?key|private[_-]?key|authorization(?=(?:[_-][\w-]*)?["']?[ \t]*=))(?:[_-][\w-]*)?(?:=|["']?[ \t]*[:=](?!=)[ \t]*))(?:\[segredo oculto\](?=[\s,;&]|$)|(["'])(?:(?!\2)[^\n])*\2|[^\s,;&]+)/gi;
// A command line's flag that names one ("--password x", "-db-token x",
// "--api-key x") gives its value as the next word, as the app's own masking
// reads it; the flag starts a word.
const CREDENTIAL_FLAG =
  /((?<![\w-])--?[\w-]*?(?:password|passwd|token|secret|api[_-]?key|access[_-]?key|private[_-]?key)(?:[_-][\w-]*)?[ \t]+)(?:\[segredo oculto\](?=[\s,;&]|$)|(["'])(?:(?!\2)[^\n])*\2|[^\s,;&]+)/gi;
// The schemes an authorization header's credential follows, as the app's
// own masking lists them. Any other word after the header may be the
// credential itself ("Authorization: key123"): it is masked, and the word
// after it too, as it may be the credential of a scheme not listed.
const AUTH_SCHEMES =
  "basic|bearer|digest|token|negotiate|ntlm|oauth|hoba|mutual|dpop|gnap|scram-sha-1|scram-sha-256|vapid|aws4-hmac-sha256|apikey";
const HEADER_VALUE = String.raw`(?:\[segredo oculto\](?=\s|$)|\S+)`;
// An authorization header's credential, its scheme kept; a "Bearer" one is
// masked above.
const HEADER_CREDENTIAL = new RegExp(
  String.raw`(authorization:[ \t]*)(?!bearer(?![\w-]))(?:((?:${AUTH_SCHEMES})[ \t]+)${HEADER_VALUE}|${HEADER_VALUE}(?:([ \t]+)${HEADER_VALUE})?)`,
  "gi",
);
// The password in an address's user part: https://user:pass@host. The user
// part ends at the authority's last "@", as a URL reader (and the app's own
// masking) reads it, so a password holding an "@" goes whole.
const ADDRESS_PASSWORD = /(\b[a-z][a-z0-9+.-]*:\/\/[^\s/?#:]*:)(?:\[segredo oculto\](?=@)|[^\s/?#]+(?=@))/gi;
const KEY_CHARS = "A-Za-z0-9_-";
const VENDOR_KEY = new RegExp(
  `(?<![${KEY_CHARS}])(?:${VENDOR_KEY_PREFIXES.map((prefix) => prefix.slice(0, -1)).join("|")})-[${KEY_CHARS}]{16,}(?![${KEY_CHARS}])`,
  "gi",
);

/** Removes every element of a tag, from its opening to its closing tag or the end of the text. @param {string} text @param {string} tag */
function removeElements(text, tag) {
  const element = new RegExp(`<${tag}(?![\\w-])[^>]*>[\\s\\S]*?(?:<\\/${tag}\\s*>|$)`, "gi");
  return text.replace(element, "");
}

/** A credential's value masked after its name, quotes around it kept. @param {string} _ @param {string} name @param {string} [quote] */
function maskValue(_, name, quote = "") {
  return `${name}${quote}${SECRET_MARKER}${quote}`;
}

/**
 * A header's credential masked after its scheme, or a word that may be the
 * credential masked with the one after it.
 * @param {string} _ @param {string} header @param {string} [scheme] @param {string} [blank]
 */
function maskHeader(_, header, scheme, blank) {
  if (scheme !== undefined) return `${header}${scheme}${SECRET_MARKER}`;
  return blank === undefined ? `${header}${SECRET_MARKER}` : `${header}${SECRET_MARKER}${blank}${SECRET_MARKER}`;
}

/**
 * @param {unknown} text
 * @param {number} [limit] characters kept at most
 * @returns {string}
 */
export function safeWorkerReply(text, limit = DEFAULT_REPLY_MASK_CHARS) {
  if (typeof text !== "string") return "";
  let masked = text.replace(INVISIBLE, "");
  if (NOTICE_TAG_START.test(masked) || MEMORY_HANDOFF_START.test(masked)) return "";
  masked = removeElements(masked, "system-reminder");
  masked = removeElements(masked, "irc");
  masked = removeElements(masked, "system-notice");
  masked = masked.replace(BEARER, `$1$2${SECRET_MARKER}`);
  masked = masked.replace(VENDOR_KEY, SECRET_MARKER);
  masked = masked.replace(API_KEY_VALUE, `$1${SECRET_MARKER}`);
  masked = masked.replace(HEADER_CREDENTIAL, maskHeader);
  masked = masked.replace(CREDENTIAL_VALUE, maskValue);
  masked = masked.replace(CREDENTIAL_FLAG, maskValue);
  masked = masked.replace(ADDRESS_PASSWORD, `$1${SECRET_MARKER}`);
  return cutText(masked, limit);
}

/** Cuts to a number of UTF-16 units without leaving half a surrogate pair. @param {string} text @param {number} limit */
export function cutText(text, limit) {
  if (text.length <= limit) return text;
  const cut = text.slice(0, Math.max(0, limit));
  return /[\uD800-\uDBFF]$/.test(cut) ? cut.slice(0, -1) : cut;
}
