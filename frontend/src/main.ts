// Entry page: asks the native side which host it runs in, shows the
// product's name, version and host, and lists the events it receives.

import { invoke, listen, TarvoEvent } from "./bridge.js";

interface HostCapabilities {
  host: string;
  contractVersion: number;
  appVersion: string;
  platform: string;
}

// Events of the native side that this page shows as they arrive.
const WATCHED_EVENTS = [
  "tarvo://drag-enter",
  "tarvo://drag-drop",
  "tarvo://drag-leave",
  "tarvo-app-update-progress",
  "vund://install-progress",
];

function element(id: string): HTMLElement {
  const found = document.getElementById(id);
  if (!found) throw new Error(`elemento ausente: ${id}`);
  return found;
}

function setStatus(kind: "ok" | "failed", text: string): void {
  const status = element("bridge-status");
  status.className = `status ${kind}`;
  status.textContent = text;
}

function describe(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

function logEvent(event: TarvoEvent): void {
  const item = document.createElement("li");
  const payload = JSON.stringify(event.payload);
  item.textContent = `${event.event} ${payload.length > 200 ? payload.slice(0, 200) + "…" : payload}`;
  const log = element("event-log");
  log.prepend(item);
  while (log.childElementCount > 50) log.lastElementChild?.remove();
}

async function showHost(): Promise<void> {
  const caps = await invoke<HostCapabilities>("get_host_capabilities");
  const name = await invoke<string>("plugin:app|name");
  element("product-name").textContent = name;
  element("fact-name").textContent = name;
  element("fact-version").textContent = caps.appVersion;
  element("fact-host").textContent = caps.host;
  element("fact-platform").textContent = caps.platform;
  setStatus("ok", `Conectado: ${name} ${caps.appVersion} (${caps.host})`);
}

async function subscribe(): Promise<void> {
  await Promise.all(WATCHED_EVENTS.map((name) => listen(name, logEvent)));
}

async function start(): Promise<void> {
  try {
    await subscribe();
    await showHost();
  } catch (error) {
    setStatus("failed", `Falha ao falar com o aplicativo: ${describe(error)}`);
  }
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", () => void start());
} else {
  void start();
}
