// @ts-check
// Which agent built the map. It decides which agent the page's prompts name
// and which one the map server asks first; the Vund agent is chosen only by
// the server's own options, never here.

/**
 * --agent or VEXIL_AGENT naming claude or codex; else codex inside a Codex
 * session; else claude.
 * @param {string | undefined} option
 * @param {Record<string, string | undefined>} env
 * @returns {"claude" | "codex"}
 */
export function agentFor(option, env) {
  for (const v of [option, env.VEXIL_AGENT]) if (v === "claude" || v === "codex") return v;
  return env.CODEX_THREAD_ID || env.CODEX_SESSION_ID ? "codex" : "claude";
}
