// Entry: subscribes to the agent's events, makes sure the default project
// exists, lists the catalog, opens the most recent session and renders.
import { render } from "preact";
import { api, errorText } from "./client/api";
import { catalog, host, notify, refreshCatalog } from "./state/app";
import { listenToAgents, openSession } from "./state/chat";
import { App } from "./ui/App";
import "./styles.css";

function recoveredReason(): string | null {
  const params = new URLSearchParams(location.search);
  const reason = params.get("recuperado");
  if (reason !== null) history.replaceState(null, "", "/");
  return reason;
}

async function start(): Promise<void> {
  const recovered = recoveredReason();
  render(<App recovered={recovered} />, document.getElementById("app")!);
  try {
    await listenToAgents();
    host.value = await api.hostCapabilities();
    if (host.value.appVersion !== __TARVO_VERSION__) {
      notify("error", `A página é da versão ${__TARVO_VERSION__}, mas o aplicativo é da ${host.value.appVersion}.`);
    }
    const theme = await api.theme().catch(() => null);
    if (theme) document.documentElement.dataset.theme = theme;
  } catch (error) {
    notify("error", errorText(error));
  }
  try {
    await api.ensureDefaultProject();
  } catch (error) {
    notify("error", errorText(error));
  }
  await refreshCatalog();
  const sessions = (catalog.value?.projects ?? []).flatMap((p) => p.sessions);
  const latest = sessions.sort((a, b) => b.lastOpenedAt - a.lastOpenedAt)[0];
  if (latest) openSession(latest.id);
  document.documentElement.dataset.ready = "1";
  // Changes made elsewhere (another window of the desktop, an import) show up
  // when the window comes back.
  window.addEventListener("focus", () => void refreshCatalog());
}

void start();
