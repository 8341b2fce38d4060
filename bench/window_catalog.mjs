// The catalog in the real window, at a daily user's size (1,000 projects,
// 20,000 sessions, 1,000,000 messages) beside the same window with 10
// sessions: time to ready, a side-panel toggle, and the refresh after one
// save (a session renamed from the sidebar), with the whole listing through
// the bridge beside the sqlite3 command-line tool's answer to the same query.
// The two windows are started in turn, several times
// (TARVO_WINDOW_BENCH_RUNS, default 3), each start timed with the load
// average of its moment, so that both sides see the same machine.
// Run by window_bench.mjs.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { sleep } from "../tests/e2e/webdriver.mjs";

const START = 1_700_000_000_000;

function call(invoke, env, cmd, args) {
  const input = JSON.stringify({ id: 1, cmd, args }) + "\n";
  const output = execFileSync(invoke, ["--script"], { env, input, maxBuffer: 256 << 20 }).toString();
  const answer = output.split("\n").filter(Boolean).map((l) => JSON.parse(l)).find((a) => a.id === 1);
  if (!answer || !("ok" in answer)) throw new Error(`${cmd}: ${JSON.stringify(answer)}`.slice(0, 500));
  return answer.ok;
}

// The catalog's SQLite file under the data folder (its header may still be
// in the write-ahead log: found by name).
function findDatabase(dir) {
  for (const name of readdirSync(dir)) {
    const file = path.join(dir, name);
    if (statSync(file).isDirectory()) {
      const found = findDatabase(file);
      if (found) return found;
    } else if (/^workspace\.(sqlite3|db)$/.test(name)) return file;
  }
  return null;
}

// Projects, sessions (spread evenly) and messages (spread evenly), written
// straight into the catalog by the sqlite3 tool.
function fill(db, root, { projects, sessions, messages }) {
  const folders = path.join(root, "projects");
  for (let p = 0; p < projects; ++p) mkdirSync(path.join(folders, `p${p}`), { recursive: true });
  const perProject = Math.ceil(sessions / projects);
  const perSession = Math.ceil(messages / sessions);
  const sql = `
    BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${projects - 1})
    INSERT INTO projects (id, name, folder_path, created_at, updated_at, last_opened_at)
      SELECT 'project-' || i, 'Projeto ' || i || ' ação', '${folders}/p' || i, ${START} + i, ${START} + i, ${START} + i FROM n;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${sessions - 1})
    INSERT INTO sessions (id, project_id, title, created_at, updated_at, last_opened_at)
      SELECT 'session-' || i, 'project-' || (i / ${perProject}), 'Sessão ' || i || ' — revisão', ${START} + i, ${START} + i, ${START} + i FROM n;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${messages - 1})
    INSERT INTO messages (id, session_id, ordinal, payload, created_at)
      SELECT 'm-' || i, 'session-' || (i / ${perSession}), i % ${perSession},
        json_object('role', CASE WHEN i % 2 THEN 'assistant' ELSE 'user' END, 'content', 'Mensagem ' || i || ' da conversa, com acentuação'), ${START} FROM n;
    COMMIT;`;
  execFileSync("sqlite3", [db], { input: sql });
}

// The sqlite3 tool's answer to the listing's query (every project with its
// sessions and their message counts), as JSON thrown away.
function sqliteListing(db) {
  const sql = `.mode json
    SELECT p.id, p.name, p.folder_path, s.id, s.title, s.updated_at,
      (SELECT count(*) FROM messages m WHERE m.session_id = s.id) AS count
    FROM projects p LEFT JOIN sessions s ON s.project_id = p.id ORDER BY p.name, s.updated_at DESC;`;
  const t0 = performance.now();
  execFileSync("sqlite3", [db], { input: sql, maxBuffer: 512 << 20 });
  return performance.now() - t0;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The time until the next paint after `action` (page code).
const TO_PAINT = (action) => `
  const done = arguments[arguments.length - 1]; const t0 = performance.now();
  ${action};
  requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));`;

const TOGGLE = TO_PAINT("window.dispatchEvent(new KeyboardEvent('keydown', { key: '7', code: 'Digit7', altKey: true, bubbles: true }))");
// The toggle's floor: the whole window painted again with nothing laid out
// (its two ground colours changed by a shade), what WebKit's software paint
// of the region a toggle changes costs by itself on this machine.
const REPAINT = TO_PAINT(`const root = document.documentElement.style; const shade = root.getPropertyValue("--panel") === "#fafafa";
  root.setProperty("--panel", shade ? "#f9f9f9" : "#fafafa"); root.setProperty("--ground", shade ? "#fdfdfd" : "#fcfcfc")`);
const UNSHADE = "const root = document.documentElement.style; root.removeProperty('--panel'); root.removeProperty('--ground'); return 1";

// Renames the first session in the sidebar and answers the time from the
// confirmation to the paint that shows the new title.
async function rename(s, title) {
  const id = await s.execute("const row = document.querySelector('[data-testid=session]'); row.querySelector('.menu button').click(); return row.dataset.sessionId");
  await s.until("return [...document.querySelectorAll('.menu-item')].some((b) => b.textContent === 'Renomear')");
  await s.execute("[...document.querySelectorAll('.menu-item')].find((b) => b.textContent === 'Renomear').click(); return 1");
  await s.until("return !!document.querySelector('[data-testid=dialog-input]')");
  // Typed until the dialog keeps it (it may still be setting itself up).
  for (let i = 0; i < 20; ++i) {
    await s.execute("const input = document.querySelector('[data-testid=dialog-input]'); input.value = arguments[0]; input.dispatchEvent(new Event('input', { bubbles: true })); return 1", title);
    await sleep(150);
    if (await s.execute("return document.querySelector('[data-testid=dialog-input]').value === arguments[0]", title)) break;
  }
  // The title is seen by a mutation observer, as it enters the page: a check
  // by timer runs only after the paint that shows it, and would time the
  // paint after that one.
  return s.executeAsync(
    `const done = arguments[arguments.length - 1]; const title = arguments[0]; const id = arguments[1];
     const t0 = performance.now();
     let seen = false;
     const shown = () => document.querySelector('[data-session-id="' + id + '"] .session-title')?.textContent === title;
     const check = () => { if (seen || !shown()) return false; seen = true; observer.disconnect();
       requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0)); return true; };
     const observer = new MutationObserver(check);
     observer.observe(document.body, { childList: true, subtree: true, characterData: true });
     document.querySelector('[data-testid=dialog-confirm]').click();
     const wait = () => { if (!seen && !check()) setTimeout(wait, 2); };
     wait();`,
    title,
    id,
  );
}

// The refresh's parts through the bridge alone: the rename itself (its
// durable commit) and the listing of the one project it touched.
const PARTS = `
  const done = arguments[arguments.length - 1];
  const row = document.querySelector('[data-testid=session]');
  const projectId = row.closest('[data-index]')?.parentElement?.querySelector('[data-project-id]')?.dataset.projectId
    ?? document.querySelector('[data-project-id]').dataset.projectId;
  const sessionId = row.dataset.sessionId;
  const timed = (cmd, args) => { const t0 = performance.now(); return window.__TARVO__.invoke(cmd, args).then(() => performance.now() - t0); };
  (async () => {
    const rename = await timed("rename_session", { request: { sessionId, title: "Parte " + Math.random() } });
    const listing = await timed("list_catalog", { request: { projectIds: [projectId] } });
    done({ rename, listing });
  })().catch((e) => done({ error: String(e) }));`;

const WHOLE_LISTING = `
  const done = arguments[arguments.length - 1]; const t0 = performance.now();
  window.__TARVO__.invoke("list_catalog", { request: {} }).then((a) => done({ ms: performance.now() - t0, sessions: a.sessionCount }), (e) => done({ error: String(e) }));`;

// The look the window makes when it comes back: the listing asked with the
// version of the last one, nothing having changed since.
const UNCHANGED_LOOK = `
  const done = arguments[arguments.length - 1];
  window.__TARVO__.invoke("list_catalog", { request: {}, sinceVersion: "" }).then((first) => {
    const t0 = performance.now();
    return window.__TARVO__.invoke("list_catalog", { request: {}, sinceVersion: first.version }).then((a) => done({ ms: performance.now() - t0, unchanged: a.unchanged === true }));
  }).catch((e) => done({ error: String(e) }));`;

async function measureWindow(driver, exe, rounds, tag) {
  const t0 = Date.now();
  const s = await driver.session({ binary: exe, args: ["--automation"], timeoutMs: 300000 });
  try {
    await s.until("return document.documentElement.dataset.ready === '1'", { timeoutMs: 300000, what: "the page ready" });
    const marks = await s.execute(
      "const at = (n) => performance.getEntriesByName(n)[0]?.startTime ?? NaN; return { origin: performance.timeOrigin, sidebar: at('tarvo-sidebar'), ready: at('tarvo-ready') }",
    );
    await s.command("POST", "/timeouts", { script: 300000 });
    await sleep(1000);
    const toggles = [];
    const repaints = [];
    for (let i = 0; i < rounds * 2; ++i) {
      toggles.push(await s.executeAsync(TOGGLE));
      repaints.push(await s.executeAsync(REPAINT));
    }
    await s.execute(UNSHADE);
    const refreshes = [];
    for (let i = 0; i < rounds; ++i) {
      try {
        refreshes.push(await rename(s, `Renomeada ${tag}.${i}`));
      } catch (error) {
        const state = await s.execute("return [...document.querySelectorAll('[data-testid=session]')].slice(0, 3).map((e) => e.dataset.sessionId + ':' + e.textContent).join('|') + ' dialog:' + !!document.querySelector('[data-testid=dialog-input]')");
        await s.command("POST", "/timeouts", { script: 20000 });
        const direct = await s.executeAsync("const done = arguments[arguments.length - 1]; const t0 = performance.now(); window.__TARVO__.invoke('list_catalog', { request: { projectIds: [] } }).then((a) => done('ok ' + (performance.now() - t0)), (e) => done('err ' + e)); setTimeout(() => done('no answer'), 15000);").catch((e) => e.message);
        const whole = await s.executeAsync("const done = arguments[arguments.length - 1]; window.__TARVO__.invoke('list_catalog', { request: {} }).then((a) => done('ok ' + a.sessionCount), (e) => done('err ' + e)); setTimeout(() => done('no answer'), 15000);").catch((e) => e.message);
        throw new Error(`rename ${i}: ${error.message}; ${state}; a listing now: ${direct}; whole: ${whole}`);
      }
    }
    const parts = [];
    for (let i = 0; i < rounds; ++i) parts.push(await s.executeAsync(PARTS));
    if (parts.some((p) => p.error)) throw new Error(`the refresh's parts: ${JSON.stringify(parts)}`);
    const listings = [];
    for (let i = 0; i < Math.max(3, Math.floor(rounds / 2)); ++i) listings.push(await s.executeAsync(WHOLE_LISTING));
    const looks = [];
    for (let i = 0; i < Math.max(3, Math.floor(rounds / 2)); ++i) {
      const look = await s.executeAsync(UNCHANGED_LOOK);
      if (!look.unchanged) throw new Error(`the look on focus listed again: ${JSON.stringify(look)}`);
      looks.push(look.ms);
    }
    return {
      look: median(looks),
      launchToSidebar: marks.origin + marks.sidebar - t0,
      launchToReady: marks.origin + marks.ready - t0,
      pageSidebar: marks.sidebar,
      pageReady: marks.ready,
      toggle: median(toggles),
      repaint: median(repaints),
      refresh: median(refreshes),
      renameAlone: median(parts.map((p) => p.rename)),
      oneProject: median(parts.map((p) => p.listing)),
      listing: median(listings.map((l) => l.ms)),
      sessions: listings[0].sessions,
    };
  } finally {
    await s.close();
  }
}

export async function catalogPart({ exe, invoke, baseEnv, driver, scale = 1, rounds = 5, runs = Number(process.env.TARVO_WINDOW_BENCH_RUNS ?? 3) }) {
  const sizes = {
    small: { projects: 2, sessions: 10, messages: 500 },
    large: { projects: Math.round(1000 * scale), sessions: Math.round(20000 * scale), messages: Math.round(1_000_000 * scale) },
  };
  const catalogs = {};
  const roots = [];
  try {
    for (const [name, size] of Object.entries(sizes)) {
      const root = mkdtempSync(path.join(tmpdir(), `tarvo-bench-catalog-${name}-`));
      roots.push(root);
      for (const d of ["home", "runtime"]) mkdirSync(path.join(root, d), { mode: 0o700 });
      const env = { ...baseEnv, HOME: path.join(root, "home"), VUND_STUDIO_DATA_DIR: path.join(root, "data"), XDG_RUNTIME_DIR: path.join(root, "runtime") };
      for (const key of ["XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"]) env[key] = path.join(root, key.toLowerCase());
      call(invoke, env, "ensure_default_project", {});
      const db = findDatabase(env.VUND_STUDIO_DATA_DIR);
      if (!db) throw new Error("the catalog's database was not found");
      const t0 = Date.now();
      fill(db, root, size);
      console.error(`  (catalog of ${size.sessions} sessions made in ${((Date.now() - t0) / 1000).toFixed(1)} s)`);
      catalogs[name] = { env, db };
    }
    // Runs alternate which side starts first.
    const results = { small: [], large: [] };
    for (let run = 0; run < runs; ++run) {
      for (const name of run % 2 ? ["large", "small"] : ["small", "large"]) {
        const { env, db } = catalogs[name];
        const load = loadavg()[0];
        const sqlite = median([sqliteListing(db), sqliteListing(db), sqliteListing(db)]);
        const windowDriver = await driver(env);
        try {
          results[name].push({ ...(await measureWindow(windowDriver, exe, rounds, run)), load, sqlite });
        } finally {
          windowDriver.stop();
        }
      }
    }
    return { sizes, results };
  } finally {
    for (const root of roots) rmSync(root, { recursive: true, force: true });
  }
}

const f = (n) => (Number.isFinite(n) ? n.toFixed(0).padStart(7) : "      -");
const x = (a, b) => (Number.isFinite(a) && Number.isFinite(b) && b > 0 ? `${(a / b).toFixed(2)}x`.padStart(7) : "      -");

export function printCatalog({ sizes, results }) {
  const L = sizes.large;
  const runs = results.large.length;
  console.log(`  catalog of ${L.projects} projects / ${L.sessions} sessions / ${L.messages} messages beside ${sizes.small.sessions} sessions, ${runs} starts of each in turn (ms)`);
  console.log("    start  load    page start to ready: large  small  ratio     launch to ready: large  small  ratio   (aim: at most 1.5x)");
  for (let i = 0; i < runs; ++i) {
    const l = results.large[i];
    const s = results.small[i];
    const load = ((l.load + s.load) / 2).toFixed(1).padStart(5);
    console.log(`    ${String(i + 1).padStart(5)} ${load}                       ${f(l.pageReady)} ${f(s.pageReady)} ${x(l.pageReady, s.pageReady)}                  ${f(l.launchToReady)} ${f(s.launchToReady)} ${x(l.launchToReady, s.launchToReady)}`);
  }
  const m = (side, key) => median(results[side].map((r) => r[key]));
  const every = (key) => results.large.every((r, i) => r[key] / results.small[i][key] <= 1.5);
  const load = median([...results.large, ...results.small].map((r) => r.load)).toFixed(1);
  console.log(`  medians over the starts (load ${load}):   large    small    ratio   aim`);
  console.log(`    launch to sidebar painted           ${f(m("large", "launchToSidebar"))}  ${f(m("small", "launchToSidebar"))}  ${x(m("large", "launchToSidebar"), m("small", "launchToSidebar"))}`);
  console.log(`    launch to ready                     ${f(m("large", "launchToReady"))}  ${f(m("small", "launchToReady"))}  ${x(m("large", "launchToReady"), m("small", "launchToReady"))}   at most 1.5x in every start: ${every("launchToReady") ? "met" : "NOT met"}`);
  console.log(`    page start to ready                 ${f(m("large", "pageReady"))}  ${f(m("small", "pageReady"))}  ${x(m("large", "pageReady"), m("small", "pageReady"))}   at most 1.5x in every start: ${every("pageReady") ? "met" : "NOT met"}`);
  console.log(`    side-panel toggle (median)          ${f(m("large", "toggle"))}  ${f(m("small", "toggle"))}  ${x(m("large", "toggle"), m("small", "toggle"))}   under 50 ms: ${m("large", "toggle") < 50 ? "met" : "NOT met"}`);
  console.log(`      the whole window repainted alone  ${f(m("large", "repaint"))}  ${f(m("small", "repaint"))}   (the floor, same starts: toggle ${x(m("large", "toggle"), m("large", "repaint"))} of it)`);
  console.log(`    refresh after one save (median)     ${f(m("large", "refresh"))}  ${f(m("small", "refresh"))}  ${x(m("large", "refresh"), m("small", "refresh"))}   under 50 ms: ${m("large", "refresh") < 50 ? "met" : "NOT met"}; ${x(m("large", "refresh"), m("large", "repaint"))} the whole window's repaint (the dialog's going repaints it all)`);
  console.log(`      of it, through the bridge alone: the rename ${f(m("large", "renameAlone"))}  ${f(m("small", "renameAlone"))}; its project listed again ${f(m("large", "oneProject"))}  ${f(m("small", "oneProject"))}`);
  console.log(`    focus, nothing changed (median)     ${f(m("large", "look"))}  ${f(m("small", "look"))}  ${x(m("large", "look"), m("small", "look"))}`);
  console.log(`    whole listing through the bridge    ${f(m("large", "listing"))}  ${f(m("small", "listing"))}   (${results.large[0].sessions} sessions listed)`);
  console.log(`    the same query in the sqlite3 tool  ${f(m("large", "sqlite"))}  ${f(m("small", "sqlite"))}   bridge ${x(m("large", "listing"), m("large", "sqlite"))} of it`);
}
