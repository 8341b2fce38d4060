// The one call wrapper: typed calls and events for a family's map in
// commands.ts. Each family's client module makes its own:
//
//   const call = commandsOf<McpCommands>();     // McpCommands in commands.ts
//   const snapshot = await call("list_mcp_servers", { request: { binary: null, projectPath: null } });
import { invokeRaw, listenRaw } from "./bridge";

// An entry is [arguments, answer] or, for an answer whose shape a request
// key picks, [arguments, answer, the answers by that key's value].
export function commandsOf<C extends { [K in keyof C]: [unknown, unknown, unknown?] }>() {
  return <K extends keyof C & string>(name: K, args: C[K][0]): Promise<C[K][1]> =>
    invokeRaw(name, (args ?? {}) as Record<string, unknown>) as Promise<C[K][1]>;
}

export function eventsOf<E extends { [K in keyof E]: unknown }>() {
  return <K extends keyof E & string>(event: K, handler: (payload: E[K]) => void): Promise<() => void> =>
    listenRaw(event, handler as (payload: unknown) => void);
}

// The agent executable the user chose, as the commands take it: blank is none.
export function binaryArg(binary: string | null | undefined): string | null {
  const trimmed = (binary ?? "").trim();
  return trimmed === "" ? null : trimmed;
}
