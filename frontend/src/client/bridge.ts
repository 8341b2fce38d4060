// The one place that touches the window's bridge (window.__TARVO__, which the
// window injects into our own pages). Everything else goes through api.ts.

export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface Bridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __TARVO__?: Bridge;
  }
}

// A failed call: the message is the native side's text, exactly as sent.
export class CommandError extends Error {
  readonly command: string;
  constructor(command: string, message: string) {
    super(message);
    this.name = "CommandError";
    this.command = command;
  }
}

let replacement: Bridge | null = null;

// Tests and the benchmark page put a bridge of their own in place.
export function useBridge(bridge: Bridge | null): void {
  replacement = bridge;
}

function current(): Bridge {
  const found = replacement ?? window.__TARVO__;
  if (!found) throw new CommandError("", "A ponte do aplicativo não está disponível nesta página.");
  return found;
}

export async function invokeRaw(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return await current().invoke(cmd, args);
  } catch (error) {
    if (error instanceof CommandError) throw error;
    throw new CommandError(cmd, typeof error === "string" ? error : error instanceof Error ? error.message : String(error));
  }
}

export function listenRaw(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  try {
    return current().listen(event, (e) => handler(e.payload));
  } catch (error) {
    return Promise.reject(error);
  }
}
