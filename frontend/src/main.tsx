// Entry: subscribes to the agent's events, makes sure the default project
// exists, lists the catalog, opens the most recent session and renders.
import { render } from "preact";
import { api } from "./client/api";
import { ROW_HEIGHTS, SIDEBAR_OVERSCAN } from "./catalog/sidebar_rows";
import { attempt, catalog, host, listFirst, notify, refreshCatalog, refreshCatalogIfChanged } from "./state/app";
import { listenToAgents, openSession, provideChatParts } from "./state/chat";
import { ChatGoal } from "./goal/chat_goal";
import { defaultFolder } from "./hints/store";
import { desktopTheme } from "./state/theme";
import { answerUnsavedQuestions } from "./unsaved";
import { App } from "./ui/App";
import { warmUpFonts } from "./ui/font_warmup";
import { loadFormatter } from "./ui/formatter";
import "./styles.css";

function recoveredReason(): string | null {
  const params = new URLSearchParams(location.search);
  const reason = params.get("recuperado");
  if (reason !== null) history.replaceState(null, "", "/");
  return reason;
}

// After the next paint (or soon, when the window is hidden and paints none).
function afterPaint(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0),
    );
  });
}

async function hostDetails(): Promise<void> {
  host.value = await api.hostCapabilities();
  if (host.value.appVersion !== __TARVO_VERSION__) {
    notify("error", `A página é da versão ${__TARVO_VERSION__}, mas o aplicativo é da ${host.value.appVersion}.`);
  }
  const theme = await api.theme().catch(() => null);
  if (theme) desktopTheme.value = theme;
}

async function start(): Promise<void> {
  provideChatParts((chat) => new ChatGoal(chat));
  answerUnsavedQuestions();
  const recovered = recoveredReason();
  render(<App recovered={recovered} />, document.getElementById("app")!);
  // The agent's events are listened to before any agent starts; the rest
  // goes on meanwhile.
  const listening = attempt(listenToAgents);
  const details = attempt(hostDetails);
  const folder = await attempt(() => api.ensureDefaultProject());
  if (folder !== undefined) defaultFolder.value = folder;
  // What the sidebar has room for is listed first; the whole listing once
  // the page is ready.
  const more = await listFirst(Math.ceil(window.innerHeight / ROW_HEIGHTS.session) + SIDEBAR_OVERSCAN);
  // The sidebar is painted first; the latest session (its messages, agent,
  // git context and models) opens after it.
  await afterPaint();
  performance.mark("tarvo-sidebar");
  await Promise.all([listening, details]);
  let latest = null;
  for (const p of catalog.value?.projects ?? []) {
    for (const s of p.sessions) if (!latest || s.lastOpenedAt > latest.lastOpenedAt) latest = s;
  }
  if (latest) openSession(latest.id);
  document.documentElement.dataset.ready = "1";
  performance.mark("tarvo-ready");
  if (more) void refreshCatalog();
  // The formatter comes after the first paint, and sets itself up in idle
  // moments.
  void loadFormatter().then((formatter) => formatter.warmUp());
  warmUpFonts();
  // Changes made elsewhere (another window of the desktop, an import) show up
  // when the window comes back; nothing is listed when nothing moved.
  window.addEventListener("focus", () => void refreshCatalogIfChanged());
}

void start();
