// @ts-check
// The permission extension's classification of a tool call, held to a plain
// reference written from the tables (names compared lower-cased, the MCP
// server name read by hand, targets the first argument with text, trimmed);
// classifying the classified name again gives the same call; the
// description is the capability's; and the grant that "Sempre neste
// projeto" would store is offered exactly when the policy file keeps it
// (1 to 2000 UTF-8 bytes, text UTF-8 can hold) and would not be read back as
// a prefix of it (a target ending in "*") nor a blank command's "*" that
// would allow every command; an offered grant lets that very
// call run, and one that stores the target matches no other.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  CAPABILITIES,
  classifyToolCall,
  decide,
  describeCall,
  grantFor,
  grantRuleFor,
  isValidRule,
  ruleMatches,
} from "../../resources/node/extensions/permissionPolicy.mjs";
import { fuzz } from "./fuzz.mjs";

const TABLES = [
  ["shell", ["bash", "shell", "exec", "terminal", "run"], ["command", "cmd", "script"]],
  [
    "edit",
    ["edit", "write", "multiedit", "multi_edit", "apply_patch", "patch", "notebook_edit", "notebookedit", "create", "delete", "move", "rename"],
    ["path", "file_path", "filePath", "target"],
  ],
  [
    "read",
    ["read", "glob", "grep", "ls", "find", "search", "view", "list", "lsp", "tarvo_web_guidance_search", "tarvo_web_guidance_retrieve"],
    ["path", "file_path", "pattern"],
  ],
  ["network", ["fetch", "web_fetch", "webfetch", "web_search", "websearch", "browser", "http", "tarvo_open_browser"], ["url", "query"]],
];

/** The server of an MCP tool name: "mcp", one or two "_", a name without "_", then "_". @param {string} name */
function mcpServer(name) {
  if (!name.startsWith("mcp")) return null;
  let start = 3;
  while (name[start] === "_") start++;
  if (start === 3 || start > 5) return null;
  let end = start;
  while (end < name.length && name[end] !== "_") end++;
  return end > start && end < name.length ? name.slice(start, end) : null;
}

/** @param {unknown} toolName @param {unknown} input */
function reference(toolName, input) {
  const name = String(toolName ?? "").toLowerCase();
  const args = /** @type {Record<string, unknown>} */ (input !== null && typeof input === "object" ? input : {});
  const call = (capability, target) => ({ capability, target, toolName: name });
  const server = mcpServer(name);
  if (server !== null) return call("mcp", server);
  for (const [capability, names, keys] of TABLES) {
    const prefixed = (capability === "read" && name.startsWith("lsp")) || (capability === "network" && name.startsWith("browser"));
    if (!names.includes(name) && !prefixed) continue;
    for (const key of keys) {
      const value = args[key];
      if (typeof value === "string" && value.trim() !== "") return call(capability, value.trim());
    }
    return call(capability, "");
  }
  if (name === "task" || name === "vund_studio_start_parallel_tasks") return call("delegate", "");
  return call("other", name);
}

const DESCRIBED = {
  shell: "executar o comando: ",
  edit: "editar ",
  read: "ler ",
  network: "acessar ",
  mcp: "usar o servidor MCP ",
  delegate: "criar subagentes",
  other: "usar a ferramenta ",
};

/** Whether UTF-8 holds `text` as it is. @param {string} text */
const heldByUtf8 = (text) => Buffer.from(text, "utf8").toString("utf8") === text;

/** A seed is {"toolName", "input"} as JSON, or a list of them; any other text is taken for a tool name and every argument. */
function callsOf(text) {
  try {
    const value = JSON.parse(text);
    const calls = Array.isArray(value) ? value : [value];
    if (calls.every((c) => c !== null && typeof c === "object" && "toolName" in c)) return calls.map((c) => [c.toolName, c.input]);
  } catch {
    // a text of its own
  }
  return [[text, { command: text, path: text, url: text }]];
}

/** @param {unknown} toolName @param {unknown} input */
function holds(toolName, input) {
  const call = classifyToolCall(toolName, input);
  assert.deepEqual(call, reference(toolName, input));
  assert.ok(CAPABILITIES.includes(call.capability));
  assert.deepEqual(classifyToolCall(call.toolName, input), call);

  const description = describeCall(call);
  assert.ok(description.startsWith(DESCRIBED[call.capability]), description);

  const grant = grantRuleFor(call, 0);
  assert.deepEqual([grant.capability, grant.decision, grant.createdAt], [call.capability, "allow", 0]);
  const bytes = Buffer.byteLength(grant.match);
  assert.equal(isValidRule(grant), bytes >= 1 && bytes <= 2000 && heldByUtf8(grant.match), grant.match);
  // Offered when the file keeps it and a target of its own is not read back
  // as a prefix.
  const offered = grantFor(call, 0);
  const widened =
    (grant.match === call.target && call.target.endsWith("*")) || (call.capability === "shell" && !call.target.trim());
  assert.deepEqual(offered, isValidRule(grant) && !widened ? grant : null);
  if (offered) {
    const closed = { defaults: Object.fromEntries(CAPABILITIES.map((c) => [c, "deny"])), rules: [offered], roles: {} };
    assert.equal(decide(closed, call).decision, "allow", "a grant lets its own call run");
    if (offered.match === call.target) {
      for (const other of [`${call.target}x`, call.target.slice(0, -1), ` ${call.target}`]) {
        assert.equal(ruleMatches(offered, { ...call, target: other }), false, `${JSON.stringify(other)} is another target`);
      }
    }
  }
}

/** @param {string} text */
const property = (text) => callsOf(text).forEach(([toolName, input]) => holds(toolName, input));

test("permission_tool_calls", () => fuzz("permission_tool_calls", property, 5000));
