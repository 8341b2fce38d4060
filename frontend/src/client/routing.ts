// Model routing: the local Vovo classifier (status, set-up with its progress
// events, classification), the remote classifier's key and test, and the
// rankings cache.
import type { RoutingCommands, RoutingEvents } from "./commands";
import type { BenchmarkRefresh } from "./routing_types";
import { commandsOf, eventsOf } from "./typed";

const call = commandsOf<RoutingCommands>();
const none = {} as Record<string, never>;

export const routingApi = {
  vovoStatus: () => call("get_vovo_status", none),
  installVovo: () => call("install_vovo", none),
  classify: (prompt: string, classifierMode: string | null, confidenceThreshold: number | null = null) =>
    call("classify_auto_prompt", { request: { prompt, confidenceThreshold, classifierMode } }),
  testRemote: () => call("test_auto_router", none),
  keyStatus: () => call("get_auto_router_status", none),
  saveKey: (key: string) => call("save_auto_router_key", { request: { key } }),
  removeKey: () => call("remove_auto_router_key", none),
  benchmarks: (refresh: BenchmarkRefresh | null = null) => call("get_auto_router_benchmarks", { request: { refresh } }),
};

export const routingEvents = { on: eventsOf<RoutingEvents>() };
