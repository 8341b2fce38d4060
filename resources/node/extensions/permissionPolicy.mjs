// @ts-check
// The permission policy of a project as the agent side sees it: the
// vocabulary, the preset tables, normalisation, classification of a tool
// call, rule matching, the decision, the rule a permanent grant stores and
// the one-line description of a call, and what the bytes of a policy file
// hold. Pure functions; imports nothing.

export const POLICY_VERSION = 1;

/** @typedef {{ capability: string, match: string, decision: string, createdAt: number }} Rule */
/** @typedef {{ mcp: "all" | "none" | string[] }} Role */
/**
 * @typedef {object} Policy
 * @property {number} version
 * @property {string} preset
 * @property {Record<string, string>} defaults
 * @property {Rule[]} rules
 * @property {Record<string, Role>} roles
 */
/** @typedef {{ capability: string, target: string, toolName: string }} ToolCall */

export const CAPABILITIES = Object.freeze(["read", "edit", "shell", "network", "mcp", "delegate", "other"]);

export const DECISIONS = Object.freeze(["allow", "ask", "deny"]);

const RULE_DECISIONS = ["allow", "deny"];

export const PRESETS = Object.freeze({
  livre: Object.freeze({
    read: "allow",
    edit: "allow",
    shell: "allow",
    network: "allow",
    mcp: "allow",
    delegate: "allow",
    other: "allow",
  }),
  equilibrado: Object.freeze({
    read: "allow",
    edit: "allow",
    shell: "ask",
    network: "ask",
    mcp: "ask",
    delegate: "allow",
    other: "ask",
  }),
  leitura: Object.freeze({
    read: "allow",
    edit: "deny",
    shell: "deny",
    network: "deny",
    mcp: "deny",
    delegate: "deny",
    other: "deny",
  }),
});

export const CAPABILITY_LABELS = Object.freeze({
  read: "Ler arquivos",
  edit: "Editar arquivos",
  shell: "Executar comandos",
  network: "Acessar a internet",
  mcp: "Usar servidores MCP",
  delegate: "Criar subagentes",
  other: "Outras ferramentas",
});

export const READ_TOOLS = Object.freeze([
  "read",
  "glob",
  "grep",
  "ls",
  "find",
  "search",
  "view",
  "list",
  "lsp",
  "tarvo_web_guidance_search",
  "tarvo_web_guidance_retrieve",
]);

export const EDIT_TOOLS = Object.freeze([
  "edit",
  "write",
  "multiedit",
  "multi_edit",
  "apply_patch",
  "patch",
  "notebook_edit",
  "notebookedit",
  "create",
  "delete",
  "move",
  "rename",
]);

export const SHELL_TOOLS = Object.freeze(["bash", "shell", "exec", "terminal", "run"]);

export const NETWORK_TOOLS = Object.freeze([
  "fetch",
  "web_fetch",
  "webfetch",
  "web_search",
  "websearch",
  "browser",
  "http",
  "tarvo_open_browser",
]);

export const DELEGATE_TOOLS = Object.freeze(["task", "vund_studio_start_parallel_tasks"]);

const MAX_RULES = 500;
const MAX_MATCH_BYTES = 2000;
const MAX_ROLE_SERVERS = 50;
const ROLE_NAME = /^[a-z-]{2,32}$/;
const SERVER_NAME = /^[A-Za-z0-9_.-]{1,80}$/;
const MCP_TOOL = /^mcp_{1,2}([^_]+(?:-[^_]+)*)_{1,2}/;
const MAX_SHOWN_TARGET = 160;

function isObject(value) {
  return value !== null && typeof value === "object";
}

// A JSON object, not a list.
function isRecord(value) {
  return isObject(value) && !Array.isArray(value);
}

// A UTF-16 unit of a surrogate pair standing alone, which UTF-8 cannot hold.
const LONE_SURROGATE = /\p{Cs}/u;

// The length of a text in UTF-8 bytes, the unit the app measures a match in.
function utf8Length(text) {
  let bytes = 0;
  for (const char of text) {
    const code = /** @type {number} */ (char.codePointAt(0));
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  }
  return bytes;
}

// The first value that is a string with something besides white space, trimmed.
function firstString(...values) {
  for (const value of values) {
    if (typeof value === "string" && value.trim() !== "") return value.trim();
  }
  return "";
}

/** @returns {Policy} */
export function defaultPolicy() {
  return {
    version: POLICY_VERSION,
    preset: "livre",
    defaults: { ...PRESETS.livre },
    rules: [],
    roles: {},
  };
}

function normalizeRule(rule) {
  return {
    capability: rule.capability,
    match: rule.match,
    decision: rule.decision,
    createdAt: Number(rule.createdAt) || 0,
  };
}

// A rule that normalisation keeps, here and in the app: a match of 1 to 2000
// UTF-8 bytes that UTF-8 can hold at all.
export function isValidRule(rule) {
  return (
    isRecord(rule) &&
    CAPABILITIES.includes(rule.capability) &&
    RULE_DECISIONS.includes(rule.decision) &&
    typeof rule.match === "string" &&
    !LONE_SURROGATE.test(rule.match) &&
    rule.match.length >= 1 &&
    utf8Length(rule.match) <= MAX_MATCH_BYTES
  );
}

function normalizeServerList(list) {
  const names = [];
  for (const name of list) {
    if (names.length >= MAX_ROLE_SERVERS) break;
    if (typeof name !== "string" || !SERVER_NAME.test(name) || names.includes(name)) continue;
    names.push(name);
  }
  return names;
}

/** @returns {Record<string, Role>} */
function normalizeRoles(roles) {
  /** @type {Record<string, Role>} */
  const out = {};
  if (!isObject(roles)) return out;
  for (const [name, role] of Object.entries(roles)) {
    if (!ROLE_NAME.test(name) || !isObject(role)) continue;
    if (role.mcp === "all" || role.mcp === "none") {
      out[name] = { mcp: role.mcp };
    } else if (Array.isArray(role.mcp)) {
      out[name] = { mcp: normalizeServerList(role.mcp) };
    }
  }
  return out;
}

// The preset is derived from the defaults: the first table they equal.
function presetOf(defaults) {
  for (const [name, table] of Object.entries(PRESETS)) {
    if (CAPABILITIES.every((capability) => table[capability] === defaults[capability])) return name;
  }
  return "personalizado";
}

// Inside a document a capability that is missing or holds another word
// asks, as the app reads it: a typo never opens a capability.
export function normalizePolicy(value) {
  const policy = defaultPolicy();
  if (!isRecord(value)) return policy;
  const defaults = isRecord(value.defaults) ? value.defaults : {};
  for (const capability of CAPABILITIES) {
    policy.defaults[capability] = DECISIONS.includes(defaults[capability]) ? defaults[capability] : "ask";
  }
  if (Array.isArray(value.rules)) {
    policy.rules = value.rules.filter(isValidRule).slice(0, MAX_RULES).map(normalizeRule);
  }
  policy.roles = normalizeRoles(value.roles);
  policy.preset = presetOf(policy.defaults);
  return {
    version: POLICY_VERSION,
    preset: policy.preset,
    defaults: policy.defaults,
    rules: policy.rules,
    roles: policy.roles,
  };
}

// The app's reader refuses a 128th level of nesting.
const MAX_NESTING = 127;

// How deep arrays and objects nest in a JSON text, brackets inside strings
// left out.
function nesting(text) {
  let depth = 0;
  let deepest = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
    } else if (c === '"') {
      inString = true;
    } else if (c === "[" || c === "{") {
      deepest = Math.max(deepest, ++depth);
    } else if (c === "]" || c === "}") {
      depth--;
    }
  }
  return deepest;
}

// JSON.parse with the app's reader's refusals added: text it takes, a byte
// order mark included, that the app cannot hold (a lone surrogate escape, a
// number past the double range) or nested too deep.
function parseAsTheAppDoes(text) {
  if (nesting(text) > MAX_NESTING) throw new SyntaxError("nested too deep");
  return JSON.parse(text, (key, value) => {
    const unheld =
      LONE_SURROGATE.test(key) ||
      (typeof value === "string" && LONE_SURROGATE.test(value)) ||
      (typeof value === "number" && !Number.isFinite(value));
    if (unheld) throw new SyntaxError("a value the app cannot hold");
    return value;
  });
}

/** @returns {Policy} What a damaged file stands for: every capability asks. */
export function damagedPolicy() {
  return normalizePolicy({ defaults: Object.fromEntries(CAPABILITIES.map((capability) => [capability, "ask"])) });
}

// A policy file's shape: an object with a `defaults` object, `rules`, when
// there, a list and `roles`, when there, an object. Rules given as a string
// are a damaged file, not one without rules.
function policyShaped(value) {
  if (!isRecord(value) || !isRecord(value.defaults)) return false;
  if (Object.hasOwn(value, "rules") && !Array.isArray(value.rules)) return false;
  return !Object.hasOwn(value, "roles") || isRecord(value.roles);
}

/**
 * The policy that the bytes of a policy file hold, by the app's rule: UTF-8
 * JSON (no byte order mark) whose value is an object with a `defaults`
 * object. Anything else (cut, not UTF-8, not JSON, a list, a bare value,
 * `{}`, a preset name alone, rules that are no list, roles that are no
 * object) is damaged, never a permissive default.
 * @param {Uint8Array} bytes @returns {{ policy: Policy, damaged: boolean }}
 */
export function policyFromBytes(bytes) {
  let value;
  try {
    value = parseAsTheAppDoes(new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes));
  } catch {
    return { policy: damagedPolicy(), damaged: true };
  }
  if (!policyShaped(value)) return { policy: damagedPolicy(), damaged: true };
  return { policy: normalizePolicy(value), damaged: false };
}

export function applyPreset(policy, preset) {
  if (!Object.hasOwn(PRESETS, preset)) throw new Error(`Preset de permissões desconhecido: ${preset}`);
  return normalizePolicy({ ...normalizePolicy(policy), defaults: { ...PRESETS[preset] } });
}

/**
 * @param {unknown} toolName
 * @param {any} [input]
 * @returns {ToolCall}
 */
export function classifyToolCall(toolName, input = {}) {
  const name = String(toolName ?? "").toLowerCase();
  const args = isObject(input) ? input : {};
  const call = (capability, target) => ({ capability, target, toolName: name });

  const mcp = MCP_TOOL.exec(name);
  if (mcp) return call("mcp", mcp[1]);
  if (SHELL_TOOLS.includes(name)) return call("shell", firstString(args.command, args.cmd, args.script));
  if (EDIT_TOOLS.includes(name)) {
    return call("edit", firstString(args.path, args.file_path, args.filePath, args.target));
  }
  if (READ_TOOLS.includes(name) || name.startsWith("lsp")) {
    return call("read", firstString(args.path, args.file_path, args.pattern));
  }
  if (NETWORK_TOOLS.includes(name) || name.startsWith("browser")) {
    return call("network", firstString(args.url, args.query));
  }
  if (DELEGATE_TOOLS.includes(name)) return call("delegate", "");
  return call("other", name);
}

/** @param {string} match @param {string} target */
function matchesText(match, target) {
  if (match === "*") return true;
  if (match.endsWith("*")) return target.startsWith(match.slice(0, -1));
  return match === target;
}

// An address as its origin (scheme, lower-cased host, port) and what
// follows it from the first "/": how a network grant, which stores the
// origin, sees the address it was made for, be its host written in capitals
// or its path left empty. Null for text that is no address with an origin.
/** @param {string} target */
function addressForm(target) {
  let url;
  try {
    url = new URL(target);
  } catch {
    return null;
  }
  if (!url.origin || url.origin === "null") return null;
  const path = url.pathname.startsWith("/") ? url.pathname : `/${url.pathname}`;
  return `${url.origin}${path}${url.search}${url.hash}`;
}

export function ruleMatches(rule, call) {
  if (!isObject(rule) || !isObject(call) || rule.capability !== call.capability) return false;
  const match = rule.match;
  const target = typeof call.target === "string" ? call.target : "";
  if (typeof match !== "string") return false;
  if (matchesText(match, target)) return true;
  if (call.capability !== "network") return false;
  const address = addressForm(target);
  return address !== null && matchesText(match, address);
}

/** @param {string | null} [role] */
export function decide(policy, call, role = null) {
  const normalized = normalizePolicy(policy);
  if (role && call.capability === "mcp" && Object.hasOwn(normalized.roles, role)) {
    const selection = normalized.roles[role].mcp;
    const listed = Array.isArray(selection) && selection.includes(call.target);
    if (selection === "none" || (Array.isArray(selection) && !listed)) return { decision: "deny", rule: null, role };
    if (selection === "all" || listed) return { decision: "allow", rule: null, role };
  }
  const matching = normalized.rules.filter((rule) => ruleMatches(rule, call));
  const deny = matching.find((rule) => rule.decision === "deny");
  if (deny) return { decision: "deny", rule: deny };
  const allow = matching.find((rule) => rule.decision === "allow");
  if (allow) return { decision: "allow", rule: allow };
  return { decision: normalized.defaults[call.capability], rule: null };
}

// A network grant covers the whole origin of the address; text that is no
// address with an origin (a search query) is stored as it is.
function networkMatch(target) {
  try {
    const origin = new URL(target).origin;
    if (origin && origin !== "null") return `${origin}/*`;
  } catch {
    // not an address
  }
  return target;
}

export function grantRuleFor(call, time = Date.now()) {
  let match = call.target || "*";
  if (call.capability === "network" && call.target) match = networkMatch(call.target);
  if (call.capability === "delegate") match = "*";
  return { capability: call.capability, match, decision: "allow", createdAt: time };
}

/**
 * The rule "Sempre neste projeto" stores for `call`, or null where none can
 * stand for it: one the file would not keep (a target past 2000 UTF-8
 * bytes, or text UTF-8 cannot hold), or a target that itself ends in "*",
 * which would be read back as a prefix of every command, path or name that
 * starts like it. Nor does a blank shell command: its "*" would allow
 * every command when the user agreed to one that says nothing. Such a call
 * is only ever allowed once.
 */
export function grantFor(call, time = Date.now()) {
  if (call.capability === "shell" && !(call.target || "").trim()) return null;
  const rule = grantRuleFor(call, time);
  if (!isValidRule(rule)) return null;
  return rule.match === call.target && rule.match.endsWith("*") ? null : rule;
}

export function addRule(policy, rule) {
  const normalized = normalizePolicy(policy);
  normalized.rules = normalized.rules.filter((r) => !(r.capability === rule.capability && r.match === rule.match));
  normalized.rules.push(rule);
  return normalizePolicy(normalized);
}

function shown(target) {
  const chars = Array.from(target);
  return chars.length > MAX_SHOWN_TARGET ? `${chars.slice(0, MAX_SHOWN_TARGET - 1).join("")}…` : target;
}

// The marks that set the direction of the text after them: obeyed on
// screen, a command would read in another order than the one it runs in.
const DIRECTION_CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

function visibleControls(text) {
  return text.replace(DIRECTION_CONTROLS, (c) => `<U+${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")}>`);
}

// `whole`: the target is never cut, for the question that lets the call run,
// whose answer covers all of it.
export function describeCall(call, whole = false) {
  return visibleControls(description(call, whole ? call.target || "" : shown(call.target || "")));
}

function description(call, target) {
  switch (call.capability) {
    case "shell":
      return `executar o comando: ${target || "(vazio)"}`;
    case "edit":
      return `editar ${target || "um arquivo"} (${call.toolName})`;
    case "read":
      return `ler ${target || "arquivos"}`;
    case "network":
      return `acessar ${target || "a internet"}`;
    case "mcp":
      return `usar o servidor MCP "${call.target}" (${call.toolName})`;
    case "delegate":
      return "criar subagentes";
    default:
      return `usar a ferramenta ${call.toolName}`;
  }
}
