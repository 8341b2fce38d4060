// The page's side of the window's bridge. The window injects `__TARVO__`
// into its own pages before any page script runs; commands answer through a
// Promise and events arrive through listeners.

export interface TarvoEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

interface TarvoBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: TarvoEvent) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __TARVO__?: TarvoBridge;
  }
}

function bridge(): TarvoBridge {
  const found = window.__TARVO__;
  if (!found) throw new Error("a ponte do aplicativo não está disponível nesta página");
  return found;
}

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export function listen<T>(event: string, handler: (event: TarvoEvent<T>) => void): Promise<() => void> {
  try {
    return bridge().listen(event, handler as (event: TarvoEvent) => void);
  } catch (error) {
    return Promise.reject(error);
  }
}
