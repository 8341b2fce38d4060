// @ts-check
// The health check: per-file findings (never a value) and the issues built
// from hand-made scan and graph objects. Credential-shaped values are
// assembled here from pieces, so that no file holds one.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, test } from "node:test";

import {
  anchoredFormats, buildHealth, databaseAddress, dismissalFor, findIssues, FORMATS, hintFor, isPlaceholder, isSecretName, leakyPublicVar,
  NAME_STEM, protectedValue, quotedAssignment, sortIssues, withDismissed,
} from "./health.mjs";
import { matchesOnMarkedLines } from "./common.mjs";
import { assertProportional, cpuMs } from "../../../../../tests/carried/growth.mjs";

const join = (/** @type {string[]} */ ...parts) => parts.join("");
const STRIPE_LIVE = join("sk", "_live_", "4eC39HqLyjWDarjt", "T1zdp7dcQwRtYu12");
const STRIPE_TEST = join("sk", "_test_", "4eC39HqLyjWDarjt", "T1zdp7dcQwRtYu12");
const GITHUB = join("gh", "p_", "Zq8Wm2Kd7Rt4Yp1Xc6Vb9Nl3Hj5Gf0Sa2Ew8");
const code = (/** @type {string} */ p, lang = "javascript") => ({ path: p, category: "code", lang });
const kinds = (/** @type {any[]} */ list, k = "secret") => list.filter((f) => f.k === k);

describe("secrets in a file", () => {
  test("a live Stripe key in a test file is reported; a test key in the same file is not", () => {
    const found = kinds(findIssues('const live = "' + STRIPE_LIVE + '";\nconst test = "' + STRIPE_TEST + '";\n', code("api/tests/pay.test.js")));
    assert.deepEqual(found.map((f) => [f.line, f.sev, f.what[1]]), [[1, "high", "Stripe live secret key"]]);
  });

  test("in a live file both are reported, the test key as medium", () => {
    const found = kinds(findIssues('a = "' + STRIPE_LIVE + '"\nb = "' + STRIPE_TEST + '"\n', code("api/pay.js")));
    assert.deepEqual(found.map((f) => [f.line, f.sev]), [[1, "high"], [2, "medium"]]);
  });

  const assignments = [
    ['password = "' + join("$2b$12$", "R9h/cIPz0gi.URNNX3kh2O", "PST9/PgBkqquzi.Ss7KIUgO2t0jWMUW") + '"', 0, "a bcrypt hash"],
    ['password = "' + join("aB3dE", "5gH7jK") + '"', 1, "eleven mixed characters"],
    ['password = "lowercaseonly"', 0, "all lower-case letters"],
    ['password = "password123"', 0, "a common weak password"],
    ['API_KEY = "' + join("qwertyuiop", "asdfgh") + '"', 0, "16 characters without a digit"],
    ['API_KEY = "' + join("x7Kq9Zp2Lm", "4Rt8Vw1Yb3") + '"', 1, "20 mixed characters with high entropy"],
    ['API_KEY = "your-api-key-goes-here-123"', 0, "a placeholder"],
    ['API_KEY = os.environ.get("API_KEY", "' + join("x7Kq9Zp2Lm", "4Rt8Vw1Yb3") + '")', 0, "an environment look-up"],
    ['# API_KEY = "' + join("x7Kq9Zp2Lm", "4Rt8Vw1Yb3") + '"', 0, "a comment"],
    ['PUBLIC_KEY = "' + join("x7Kq9Zp2Lm", "4Rt8Vw1Yb3") + '"', 0, "a public name"],
    ['token_url = "' + join("x7Kq9Zp2Lm", "4Rt8Vw1Yb3") + '"', 0, "a descriptive name"],
    ['client_secret = "' + join("x7Kq9Zp2Lm", "4Rt8Vw1Yb3") + '"  ; other = "' + join("y7Kq9Zp2Lm", "4Rt8Vw1Yb3") + '"', 1, "one finding per line"],
  ];
  for (const [line, n, why] of assignments) {
    test(String(why), () => assert.equal(kinds(findIssues(String(line) + "\n", code("app/settings.py", "python"))).length, n));
  }

  test("assignments are not looked for in docs or test files", () => {
    const line = 'API_KEY = "' + join("x7Kq9Zp2Lm", "4Rt8Vw1Yb3") + '"\n';
    assert.equal(kinds(findIssues(line, { path: "README.md", category: "docs", lang: null })).length, 0);
    assert.equal(kinds(findIssues(line, code("tests/test_settings.py", "python"))).length, 0);
  });

  test("configuration files: unquoted values; compose passwords are throwaway", () => {
    const env = "DATABASE_PASSWORD=" + join("Xk9", "Lm2pQ") + "\nSTRIPE_SECRET_KEY=" + join("x7Kq9Zp2Lm", "4Rt8Vw1Yb3") + "\nDEBUG=true\n";
    assert.deepEqual(kinds(findIssues(env, { path: ".env", category: "config", lang: "env" })).map((f) => f.line), [1, 2]);
    const compose = "services:\n  db:\n    environment:\n      POSTGRES_PASSWORD: " + join("Xk9", "Lm2pQ") + "\n";
    assert.equal(kinds(findIssues(compose, { path: "docker-compose.yml", category: "config", lang: "yml" })).length, 0);
  });

  test("private keys: the block is reported, an encrypted one is not", () => {
    const body = join("MIIEvQIBADANBgkqhkiG9w0BAQEFAASC", "BKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj").repeat(3);
    const block = (/** @type {string} */ label) => "-----BEGIN " + label + "-----\n" + body + "\n-----END " + label + "-----\n";
    assert.equal(kinds(findIssues(block("PRIVATE KEY"), { path: "keys/server.pem", category: "other", lang: null })).length, 1);
    assert.equal(kinds(findIssues(block("ENCRYPTED PRIVATE KEY"), { path: "keys/server.pem", category: "other", lang: null })).length, 0);
  });

  test("database addresses and service-role tokens, outside test files", () => {
    const url = "const db = 'postgres://app:" + join("Sup3r", "Secr3tPw") + "@db.prod.acme.io:5432/shop';\n";
    const local = "const db = 'postgres://app:" + join("Sup3r", "Secr3tPw") + "@localhost:5432/shop';\n";
    assert.equal(kinds(findIssues(url, code("src/db.js"))).length, 1);
    assert.equal(kinds(findIssues(local, code("src/db.js"))).length, 0);
    assert.equal(kinds(findIssues(url, code("src/db.test.js"))).length, 0);
    const jwt = (/** @type {string} */ role) => join("eyJhbGciOiJIUzI1NiJ9.", Buffer.from(JSON.stringify({ role, iss: "supabase" })).toString("base64url"), ".", "c2lnbmF0dXJlc2lnbmF0dXJl");
    assert.equal(kinds(findIssues("const k = '" + jwt("service_role") + "';\n", code("src/supa.js"))).length, 1);
    assert.equal(kinds(findIssues("const k = '" + jwt("anon") + "';\n", code("src/supa.js"))).length, 0);
    assert.equal(kinds(findIssues("const k = '" + "eyJ".repeat(50) + jwt("service_role") + "';\n", code("src/supa.js"))).length, 1);
    assert.equal(kinds(findIssues("const k = 'eyJ.eyJ.x " + jwt("service_role") + "';\n", code("src/supa.js"))).length, 1);
  });

  // A project's file, grown sixteenfold, costs at most about sixteenfold (a
  // generous thirty-twofold, on processor time, the smaller taken at its
  // best of three), where work repeated per match over a long run, a long
  // line or every docstring before it made it cost the square of its size.
  const hostileFiles = /** @type {[string, string, (n: number) => string, number][]} */ ([
    ["token starts that never end", "src/a.js", (n) => "eyJ".repeat(n / 3), 8000],
    ["secret assignments on one line", "src/a.js", (n) => 'secret = "'.repeat(n / 10), 16000],
    ["docstrings before secret assignments", "api/a.py", (n) => '""""""\n'.repeat(n / 14) + 'secret="aaaaaa"\n'.repeat(n / 32), 16000],
  ]);
  for (const [what, file, make, n] of hostileFiles) {
    test("a file of " + what + " costs time in proportion to its size", () => {
      const took = (/** @type {number} */ size) => {
        const text = make(size);
        const started = cpuMs();
        findIssues(text, code(file, file.endsWith(".py") ? "python" : "javascript"));
        return cpuMs() - started;
      };
      assertProportional(took, n, 16, what);
    });
  }

  test("every credential format is found through the one prefilter pass, each line once, in the formats' order", () => {
    let seed = 7;
    const chars = (/** @type {string} */ set, /** @type {number} */ n) => {
      let out = "";
      for (let i = 0; i < n; i++) out += set[(seed = (seed * 16807) % 2147483647) % set.length];
      return out;
    };
    const AN = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    const UP = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    const HEX = "0123456789abcdef";
    /** @type {Record<string, string>} */
    const examples = {
      aws: join("AK", "IA", chars(UP, 16)), "stripe-live": STRIPE_LIVE, "stripe-test": STRIPE_TEST, "stripe-webhook": join("whsec", "_", chars(AN, 32)),
      github: GITHUB, "github-pat": join("github", "_pat_", chars(AN, 60)), gitlab: join("glpat", "-", chars(AN, 20)), slack: join("xoxb", "-", chars(AN, 30)),
      "slack-webhook": join("https://hooks.", "slack.com/services/T", chars(UP, 9), "/B", chars(UP, 9), "/", chars(AN, 24)),
      "google-api": join("AI", "za", chars(AN, 35)), "google-oauth": join("GOCSPX", "-", chars(AN, 28)), anthropic: join("sk-", "ant-api03-", chars(AN, 90)),
      openai: join("sk-", "proj-", chars(AN, 48)), "openai-legacy": join("sk-", chars(AN, 20), "T3Blbk", "FJ", chars(AN, 20)),
      sendgrid: join("SG", ".", chars(AN, 22), ".", chars(AN, 43)), "square-secret": join("sq0", "csp-", chars(AN, 43)), "square-token": join("EA", "AA", chars(AN, 60)),
      shopify: join("shp", "at_", chars(HEX, 32)), huggingface: join("hf", "_", chars("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz", 34)),
      npm: join("npm", "_", chars(AN, 36)), "supabase-account": join("sbp", "_", chars(HEX, 40)), "supabase-secret": join("sb_", "secret_", chars(AN, 30)),
      telegram: join("837462915", ":AA", chars(AN, 33)), digitalocean: join("dop", "_v1_", chars(HEX, 64)), airtable: join("pat", chars(AN, 14), ".", chars(HEX, 64)),
    };
    assert.deepEqual(Object.keys(examples).sort(), FORMATS.map((f) => f.id).sort());
    for (const f of FORMATS) {
      const value = examples[f.id];
      assert.ok(!isPlaceholder(value), f.id);
      const text = "const other = 1;\nconst key = '" + value + "';\n";
      assert.ok(anchoredFormats(text).has(f.id), f.id);
      assert.deepEqual(kinds(findIssues(text, code("src/keys.js"))).map((h) => [h.line, h.what]), [[2, f.what]], f.id);
    }
    const all = FORMATS.map((f) => examples[f.id]);
    assert.deepEqual(kinds(findIssues(all.join("\n") + "\n" + all.join(" ") + "\n", code("src/keys.js"))).map((h) => [h.line, h.what]),
      [...FORMATS.map((f, i) => [i + 1, f.what]), [FORMATS.length + 1, FORMATS[0].what]]);
    assert.equal(anchoredFormats("const a = 1; // no credential here\n").size, 0);
  });

  test("a Google API key beside Firebase configuration is public by design", () => {
    const key = join("AIza", "SyB3kZx9Qm2Lp7Vn4Rt8Wc1Yd6Fh0Jg5Ke3");
    assert.equal(kinds(findIssues("const k = '" + key + "';\n", code("src/maps.js"))).length, 1);
    assert.equal(kinds(findIssues("const firebaseConfig = { apiKey: '" + key + "', authDomain: 'x' };\n", code("src/fb.js"))).length, 0);
  });

  test("a finding holds a four-character hint at most, never the value", () => {
    const found = findIssues('const t = "' + GITHUB + '";\n', code("src/gh.js"));
    assert.equal(found.length, 1);
    assert.ok(!JSON.stringify(found).includes(GITHUB.slice(0, 5)));
    assert.deepEqual(hintFor("abc", false), ["3 caracteres", "3 characters"]);
    assert.deepEqual(hintFor("abcdefghijkl", true), ["12 caracteres", "12 characters"]);
    assert.deepEqual(hintFor("abcdefghijkl", false), ["começa com “abcd…”, 12 caracteres", "starts “abcd…”, 12 characters"]);
  });
});

describe("shared rules", () => {
  const leaky = [["NEXT_PUBLIC_STRIPE_SECRET_KEY", true], ["VITE_OPENAI_API_KEY", true], ["NEXT_PUBLIC_SUPABASE_SERVICE_ROLE_KEY", true],
    ["NEXT_PUBLIC_STRIPE_PUBLISHABLE_KEY", false], ["NEXT_PUBLIC_SUPABASE_ANON_KEY", false], ["VITE_FIREBASE_API_KEY", false],
    ["NEXT_PUBLIC_GA_MEASUREMENT_ID", false], ["STRIPE_SECRET_KEY", false], ["PUBLIC_DATABASE_URL", true]];
  for (const [name, want] of leaky) test("leakyPublicVar " + name, () => assert.equal(leakyPublicVar(String(name)), want));
  const guarded = [[join("$2b$10$", "N9qo8uLOickgx2ZMRZoMye", "IjZAgcfl7p92ldGxad68LJZdL17lhWy"), "", true], ["$argon2id$v=19$m=65536", "", true],
    ["ENC[AES256_GCM,data:abc]", "", true], ["U2FsdGVkX19abc", "", true], ["plain-value-1", "password_hash", true], ["plain-value-1", "password", false]];
  for (const [value, name, want] of guarded) test("protectedValue " + String(value).slice(0, 12) + " " + name, () => assert.equal(protectedValue(String(value), String(name)), want));
});

describe("other findings", () => {
  test("CORS, unsigned Stripe events, public env, runnable files and localhost", () => {
    const server = 'import cors from "cors";\napp.use(cors({ origin: "*", credentials: true }));\nconst s = require("stripe");\nif (event.type === "checkout.session.completed") {}\nif (require.main === module) main();\n';
    const f = findIssues(server, code("api/server.js"));
    assert.deepEqual(f.filter((x) => x.k !== "route").map((x) => x.k + ":" + x.line + (x.creds ? ":creds" : "")), ["stripe-unsigned:4", "cors-any:2:creds", "runnable:5"]);
    const client = 'const k = process.env.NEXT_PUBLIC_OPENAI_API_KEY;\n';
    assert.deepEqual(findIssues(client, code("web/src/components/Chat.tsx", "typescript")).map((x) => x.k + ":" + x.line + ":" + x.browser), ["public-env:1:true"]);
    const fixed = 'export const load = () => fetch("http://localhost:8000/api/x");\n';
    assert.deepEqual(findIssues(fixed, code("web/src/api.ts", "typescript")).map((x) => x.k + ":" + x.line), ["localhost:1"]);
    const switched = 'const base = import.meta.env.DEV ? "http://localhost:8000" : "";\n';
    assert.deepEqual(findIssues(switched, code("web/src/api.ts", "typescript")), []);
  });

  test("SQL migrations: tables, row-level security, renames, drops and open policies", () => {
    const sql = "create table public.orders (id int);\nalter table orders enable row level security;\nalter table profiles rename to people;\n" +
      "drop table if exists old;\ncreate table auth.x (id int);\ncreate policy \"all\" on orders for insert to anon with check (true);\n-- create table ghost (id int);\n";
    assert.deepEqual(findIssues(sql, code("supabase/migrations/1.sql", "sql")).map((x) => x.k + ":" + (x.table ?? "")), [
      "sql-table:orders", "sql-rls:orders", "sql-rename:profiles", "sql-drop:old", "sql-open-policy:orders",
    ]);
  });

  test("routes with what protects them: middleware, decorators (a misplaced one), dependencies, aliases and inline checks", () => {
    const js = 'const router = require("express").Router();\nrouter.get("/a", requireAuth, h);\nrouter.post("/b", (req, res) => { if (!req.user) return res.sendStatus(401); });\nrouter.post("/c", h2);\n';
    assert.deepEqual(findIssues(js, code("api/r.js")).map((x) => x.path + ":" + (x.guard ?? "-")), ["/a:requireAuth", "/b:inline", "/c:-"]);
    const py = ["from flask import Flask", "app = Flask(__name__)", "@login_required", '@app.route("/admin", methods=["POST"])', "def admin(): pass", "",
      '@app.route("/orders")', "@login_required", "def orders(): pass", "", '@app.route("/open")', "@cached", "def open_(): pass"].join("\n");
    assert.deepEqual(findIssues(py, code("api/app.py", "python")).map((x) => [x.path, x.guard ?? null, x.misplaced ?? null, x.mw ?? null]), [
      ["/admin", null, "login_required", null], ["/orders", "login_required", null, null], ["/open", null, null, ["cached"]],
    ]);
    const fast = ["from fastapi import APIRouter, Depends", "CurrentUser = Annotated[User, Depends(get_current_user)]", "router = APIRouter()",
      '@router.get("/me")', "def me(user: CurrentUser): pass", '@router.post("/x")', "def x(db = Depends(get_db)): pass",
      "def get_current_user(token = Depends(oauth2)):", "    raise HTTPException(status_code=401)"].join("\n");
    const f = findIssues(fast, code("api/deps.py", "python"));
    assert.deepEqual(f.filter((x) => x.k === "route").map((x) => [x.path, x.alias ?? null, x.mw ?? null]), [["/me", ["CurrentUser"], null], ["/x", null, ["get_db"]]]);
    assert.deepEqual(f.filter((x) => x.k === "py-alias" || x.k === "py-dep-fn").map((x) => x.k + ":" + x.name), ["py-dep-fn:get_current_user", "py-alias:CurrentUser"]);
  });
});

// ---------------------------------------------------------------- building the issues

/**
 * A scan and graph by hand: files with their findings and routes.
 * @param {{ path: string, lang?: string, repo?: string, issues?: any[], loc?: number, n?: string }[]} files
 * @param {{ f: string, m: string, p: string, l: number }[]} [routes]
 */
function world(files, routes = []) {
  const scan = {
    repos: [...new Set(files.map((f) => f.repo ?? "."))].map((p) => ({ path: p, name: p === "." ? "shop" : p })),
    files: files.map((f) => ({ path: f.path, repo: f.repo ?? ".", category: "code", lang: f.lang ?? "javascript", loc: f.loc ?? 10, issues: f.issues ?? [] })),
    routes: routes.map((r) => ({ file: r.f, method: r.m, path: r.p, line: r.l })), edges: [],
  };
  const graph = {
    nodes: [{ id: "api", kind: "service", label: "API" }, { id: "web", kind: "ui", label: "Web" }],
    files: files.map((f) => ({ p: f.path, n: f.n ?? "api", name: f.path.split("/").pop() })), routes, links: [],
  };
  return { scan, graph, root: "/nonexistent-root" };
}
const route = (/** @type {number} */ line, /** @type {string} */ method, /** @type {string} */ p, guard = /** @type {string | undefined} */ (undefined)) =>
  ({ k: "route", line, method, path: p, fw: "express", ...(guard ? { guard } : {}) });

describe("buildHealth", () => {
  test("a Supabase table switched on later is not reported; one switched off later is", () => {
    const m1 = findIssues("create table orders (id int);\ncreate table profiles (id int);\n", code("supabase/migrations/001.sql", "sql"));
    const m2 = findIssues("alter table orders enable row level security;\nalter table profiles enable row level security;\n", code("supabase/migrations/002.sql", "sql"));
    const m3 = findIssues("alter table profiles disable row level security;\n", code("supabase/migrations/003.sql", "sql"));
    const w = world([{ path: "supabase/migrations/003.sql", lang: "sql", issues: m3 }, { path: "supabase/migrations/001.sql", lang: "sql", issues: m1 },
      { path: "supabase/migrations/002.sql", lang: "sql", issues: m2 }, { path: "web/db.ts", issues: [{ k: "uses-supabase", line: 1 }] }]);
    const rls = buildHealth({ ...w, lang: "en" }).issues.filter((i) => i.id.startsWith("rls:"));
    assert.deepEqual(rls.map((i) => [i.id, i.severity, i.title]), [["rls:.", "high", "Anyone can read and change your profiles table"]]);
  });

  test("a repository where every endpoint is open yields one no-auth issue", () => {
    const w = world([{ path: "api/a.js", issues: [route(1, "GET", "/orders"), route(2, "POST", "/orders")] }, { path: "api/b.js", issues: [route(1, "DELETE", "/items/:id")] }],
      [{ f: "api/a.js", m: "GET", p: "/orders", l: 1 }, { f: "api/a.js", m: "POST", p: "/orders", l: 2 }, { f: "api/b.js", m: "DELETE", p: "/items/:id", l: 1 }]);
    const h = buildHealth({ ...w, lang: "pt-BR" });
    assert.deepEqual(h.issues.map((i) => [i.id, i.severity, i.title]), [["no-auth:.", "medium", "Nenhum endpoint seu confere quem está chamando"]]);
    assert.deepEqual(h.issues[0].items, ["r:0", "r:1", "r:2"]);
  });

  test("two unguarded POST routes in a guarded repository give a high open-endpoints issue; public paths are skipped", () => {
    const w = world([
      { path: "api/a.js", issues: [route(1, "GET", "/me", "requireAuth"), route(2, "GET", "/health")] },
      { path: "api/b.js", issues: [route(1, "POST", "/orders"), route(2, "POST", "/orders/:id/cancel"), route(3, "OPTIONS", "/orders")] },
    ], [{ f: "api/a.js", m: "GET", p: "/me", l: 1 }, { f: "api/a.js", m: "GET", p: "/health", l: 2 }, { f: "api/b.js", m: "POST", p: "/orders", l: 1 },
      { f: "api/b.js", m: "POST", p: "/orders/:id/cancel", l: 2 }, { f: "api/b.js", m: "OPTIONS", p: "/orders", l: 3 }]);
    const h = buildHealth({ ...w, lang: "en" });
    assert.deepEqual(h.issues.map((i) => [i.id, i.severity, i.title, i.locations.length]), [["open-endpoints:api/b.js", "high", "Anyone could change data through b.js", 2]]);
  });

  test("nine files with secrets give eight issues and one grouped issue, sorted with the most findings first", () => {
    const files = Array.from({ length: 9 }, (_, i) => ({
      path: "src/f" + i + ".js",
      issues: findIssues(Array.from({ length: i + 1 }, (_, k) => 'const t' + k + ' = "' + GITHUB.slice(0, -2) + String(i) + String(k) + '";').join("\n"), code("src/f" + i + ".js")),
    }));
    const h = buildHealth({ ...world(files), lang: "en" });
    assert.equal(h.issues.length, 9);
    assert.deepEqual(h.issues.slice(0, 8).map((i) => i.id), [8, 7, 6, 5, 4, 3, 2, 1].map((i) => "secret:src/f" + i + ".js"));
    assert.deepEqual([h.issues[8].id, h.issues[8].title], ["secret:others", "1 passwords or keys are written into 1 more files"]);
    assert.equal(h.issues[0].title, "9 passwords or keys are written into f8.js");
    assert.ok(h.issues[0].fix.startsWith("Security fix: hard-coded secrets. Do not print, echo or repeat any secret value"));
    const text = JSON.stringify(h);
    assert.ok(!text.includes(GITHUB.slice(0, 6)), "no value in any title, note or request");
  });

  test("Firebase rules: test mode with writes is high until its date, then medium", () => {
    const rules = "rules_version = '2';\nservice cloud.firestore {\n  match /databases/{database}/documents {\n    match /{document=**} {\n" +
      "      allow read, write: if request.time < timestamp.date(2030, 3, 5);\n    }\n  }\n}\n";
    const dir = mkdtempSync(path.join(tmpdir(), "vexil-rules-"));
    writeFileSync(dir + "/firestore.rules", rules);
    const w = { ...world([{ path: "firestore.rules", lang: "other" }]), root: dir };
    const before = buildHealth({ ...w, lang: "pt-BR", now: Date.UTC(2030, 0, 1) }).issues[0];
    assert.deepEqual([before.id, before.severity, before.title], ["firebase-rules:firestore.rules", "high", "Seu Firebase Firestore está aberto a qualquer pessoa até 5 de março de 2030"]);
    const later = buildHealth({ ...w, lang: "en", now: Date.UTC(2031, 0, 1) }).issues[0];
    assert.deepEqual([later.severity, later.title], ["medium", "Your Firebase Firestore test-mode rules ran out on March 5, 2030"]);
    rmSync(dir, { recursive: true, force: true });
  });

  test("Firebase rules: a Realtime Database file with comments and trailing commas is read", () => {
    const rules = '{\n  // open for now\n  "rules": {\n    /* everyone */\n    ".read": true,\n    "posts": { ".write": "true", },\n  },\n}\n';
    const dir = mkdtempSync(path.join(tmpdir(), "vexil-rules-"));
    writeFileSync(dir + "/database.rules.json", rules);
    const h = buildHealth({ ...world([{ path: "database.rules.json", lang: "other" }]), root: dir, lang: "en" });
    assert.deepEqual(h.issues.map((i) => [i.id, i.severity, i.locations.map((l) => l.line)]), [["firebase-rules:database.rules.json", "medium", [5, 6]]]);
    rmSync(dir, { recursive: true, force: true });
  });

  test("Firebase rules: a rules file that is a link is not read through it", () => {
    const dir = mkdtempSync(path.join(tmpdir(), "vexil-rules-"));
    writeFileSync(dir + "/outside.json", '{ "rules": { ".read": true } }');
    mkdirSync(dir + "/project");
    symlinkSync("../outside.json", dir + "/project/database.rules.json");
    const h = buildHealth({ ...world([{ path: "database.rules.json", lang: "other" }]), root: dir + "/project", lang: "en" });
    assert.deepEqual(h.issues, []);
    rmSync(dir, { recursive: true, force: true });
  });

  test("Firebase rules: a rules file beneath a folder that is a link out of the project is not read through it", () => {
    const dir = mkdtempSync(path.join(tmpdir(), "vexil-rules-"));
    mkdirSync(dir + "/outside");
    writeFileSync(dir + "/outside/database.rules.json", '{ "rules": { ".read": true } }');
    mkdirSync(dir + "/project");
    symlinkSync("../outside", dir + "/project/conf");
    const h = buildHealth({ ...world([{ path: "conf/database.rules.json", lang: "other" }]), root: dir + "/project", lang: "en" });
    assert.deepEqual(h.issues, []);
    rmSync(dir, { recursive: true, force: true });
  });

  // Rules files come from the project: each shape below, grown fourfold,
  // costs at most about fourfold (a generous eightfold, on processor time),
  // where a pattern that backtracks over the text made it cost the square
  // or the cube of its size.
  const hostileRules = /** @type {[string, string, (n: number) => string, number][]} */ ([
    ["blank lines in Realtime Database rules", "database.rules.json", (n) => "\n".repeat(n), 16000],
    ["an allow followed by blanks", "firestore.rules", (n) => "match /a {\n  allow " + " ".repeat(n), 300],
    ["a match path followed by blanks", "firestore.rules", (n) => "match /" + " ".repeat(n), 8000],
    ["nested matches none of which is closed", "firestore.rules", (n) => "match /a {\n".repeat(n / 11) + "allow write;\n".repeat(n / 13), 16000],
  ]);
  for (const [what, file, make, n] of hostileRules) {
    test("Firebase rules: " + what + " cost time in proportion to their size", () => {
      const dir = mkdtempSync(path.join(tmpdir(), "vexil-rules-"));
      const took = (/** @type {number} */ size) => {
        writeFileSync(path.join(dir, file), make(size));
        const started = cpuMs();
        buildHealth({ ...world([{ path: file, lang: "other" }]), root: dir, lang: "en" });
        return cpuMs() - started;
      };
      const small = took(n);
      const large = took(4 * n);
      rmSync(dir, { recursive: true, force: true });
      assert.ok(large < 8 * small + 250, what + ": " + small.toFixed(0) + " ms, fourfold " + large.toFixed(0) + " ms");
    });
  }

  test("a project of many files none of which is used costs time in proportion to their number", () => {
    const took = (/** @type {number} */ count) => {
      const files = Array.from({ length: count }, (_, i) => ({ path: "src/m" + i + ".js" }));
      const started = cpuMs();
      buildHealth({ ...world(files), lang: "en" });
      return cpuMs() - started;
    };
    assertProportional(took, 1000, 8);
  });

  test("a file of many secret findings costs time in proportion to their number", () => {
    const took = (/** @type {number} */ count) => {
      const issues = Array.from({ length: count }, (_, i) => ({ k: "secret", line: i + 1, sev: "high", what: ["chave de API", "API key"], hint: ["", ""] }));
      const started = cpuMs();
      buildHealth({ ...world([{ path: "src/keys.js", issues }]), lang: "en" });
      return cpuMs() - started;
    };
    assertProportional(took, 2500, 8);
  });

  test("a line of many routes costs time in proportion to their number", () => {
    const took = (/** @type {number} */ count) => {
      const routes = Array.from({ length: count }, (_, i) => ({ f: "api/min.js", m: "GET", p: "/r" + i, l: 1 }));
      const started = cpuMs();
      buildHealth({ ...world([{ path: "api/min.js" }], routes), lang: "en" });
      return cpuMs() - started;
    };
    assertProportional(took, 2500, 8);
  });

  test("many webhooks among many imports cost time in proportion to them", () => {
    const took = (/** @type {number} */ count) => {
      const files = Array.from({ length: count }, (_, i) => ({ path: "api/h" + i + ".js", issues: [route(1, "POST", "/webhooks/h" + i)] }));
      const routes = files.map((f, i) => ({ f: f.path, m: "POST", p: "/webhooks/h" + i, l: 1 }));
      const w = world(files, routes);
      w.scan.edges = files.flatMap((f, i) => [1, 2, 3, 4].map((d) => ({ from: f.path, to: files[(i + d) % count].path, names: ["x"] })));
      const started = cpuMs();
      const h = buildHealth({ ...w, lang: "en" });
      const spent = cpuMs() - started;
      assert.equal(h.issues[0].locations.length, count);
      return spent;
    };
    assertProportional(took, 1500, 8);
  });

  test("a file of many verifying helpers costs time in proportion to them", () => {
    const took = (/** @type {number} */ count) => {
      const issues = Array.from({ length: count }, (_, i) => ({ k: "py-verified-helper", name: "verify" + i, line: i + 1 }));
      const files = [{ path: "api/verify.py", lang: "python", issues }, { path: "api/hook.py", lang: "python", issues: [route(1, "POST", "/webhooks/pay")] }];
      const w = world(files, [{ f: "api/hook.py", m: "POST", p: "/webhooks/pay", l: 1 }]);
      w.scan.edges = [{ from: "api/hook.py", to: "api/verify.py", names: ["verify" + (count - 1)] }];
      const started = cpuMs();
      const h = buildHealth({ ...w, lang: "en" });
      const spent = cpuMs() - started;
      assert.ok(!h.issues.some((i) => i.kind === "unprotected-endpoint"), "the webhook imports a verifying helper");
      return spent;
    };
    assertProportional(took, 2500, 8);
  });

  test("a Next.js handler of many imports costs time in proportion to them", () => {
    const took = (/** @type {number} */ count) => {
      const file = "app/api/items/route.ts";
      const w = world([{ path: file, lang: "typescript", issues: [{ ...route(1, "GET", "/api/items"), fw: "next" }] }], [{ f: file, m: "GET", p: "/api/items", l: 1 }]);
      w.scan.edges = Array.from({ length: count }, (_, i) => ({ from: file, to: "lib/m" + i + ".ts", names: [] }));
      const started = cpuMs();
      buildHealth({ ...w, lang: "en" });
      return cpuMs() - started;
    };
    assertProportional(took, 2500, 8);
  });

  test("a file of many open endpoints in a guarded repository costs time in proportion to them", () => {
    const took = (/** @type {number} */ count) => {
      const open = Array.from({ length: count }, (_, i) => route(i + 1, "POST", "/orders/" + i));
      const w = world([{ path: "api/a.js", issues: [route(1, "GET", "/me", "requireAuth")] }, { path: "api/b.js", issues: open }],
        [{ f: "api/a.js", m: "GET", p: "/me", l: 1 }, ...open.map((r, i) => ({ f: "api/b.js", m: "POST", p: "/orders/" + i, l: r.line }))]);
      const started = cpuMs();
      const h = buildHealth({ ...w, lang: "en" });
      const spent = cpuMs() - started;
      assert.equal(h.issues.find((i) => i.id === "open-endpoints:api/b.js")?.locations.length, count);
      return spent;
    };
    assertProportional(took, 2500, 8);
  });

  test("issues sort by severity, family and locations; at most 40 are kept and counted", () => {
    /** @param {string} id @param {any} severity @param {string} kind @param {number} n */
    const mk = (id, severity, kind, n) => ({ id, severity, kind, title: "", detail: "", items: [], notes: {}, fix: "", locations: Array.from({ length: n }, () => ({ file: "a", line: 1 })) });
    const sorted = sortIssues([mk("a", "low", "unused-file", 1), mk("b", "high", "cors", 1), mk("c", "high", "secret", 1), mk("d", "high", "secret", 3)]);
    assert.deepEqual(sorted.map((i) => i.id), ["d", "c", "b", "a"]);
    const files = [{ path: "api/guarded.js", issues: [route(1, "GET", "/me", "auth")] }];
    const routes = [{ f: "api/guarded.js", m: "GET", p: "/me", l: 1 }];
    for (let i = 0; i < 45; i++) {
      files.push({ path: "api/r" + i + ".js", issues: [route(1, "POST", "/things" + i)] });
      routes.push({ f: "api/r" + i + ".js", m: "POST", p: "/things" + i, l: 1 });
    }
    const h = buildHealth({ ...world(files, routes), lang: "en" });
    assert.equal(h.issues.length, 40);
    assert.deepEqual(h.summary, { high: 40, medium: 0, low: 0 });
  });
});

describe("dismissals", () => {
  const issue = (/** @type {{ file: string, line: number }[]} */ locations, severity = /** @type {"high"} */ ("high")) =>
    ({ id: "secret:src/a.js", kind: "secret", severity, title: "", detail: "", items: [], notes: {}, fix: "", locations });
  const recorded = [{ id: "secret:src/a.js", locations: ["src/a.js:3", "src/a.js:9"], severity: "high", reason: "test data", at: "2025-01-01" }];

  test("a dismissal covers an issue whose locations pair per file, whatever their lines", () => {
    assert.ok(dismissalFor(issue([{ file: "src/a.js", line: 4 }, { file: "src/a.js", line: 10 }]), recorded));
  });
  test("a dismissed issue that gains a location, or changes severity, shows again", () => {
    assert.equal(dismissalFor(issue([{ file: "src/a.js", line: 3 }, { file: "src/a.js", line: 9 }, { file: "src/b.js", line: 1 }]), recorded), null);
    assert.equal(dismissalFor(issue([{ file: "src/a.js", line: 3 }], /** @type {any} */ ("medium")), recorded), null);
  });
  test("withDismissed keeps the issue listed and recounts the summary", () => {
    const covered = issue([{ file: "src/a.js", line: 3 }]);
    const h = withDismissed({ summary: { high: 1, medium: 0, low: 0 }, issues: [covered] }, recorded);
    assert.deepEqual(h.summary, { high: 0, medium: 0, low: 0 });
    assert.deepEqual(h.dismissed, [{ id: "secret:src/a.js", reason: "test data", at: "2025-01-01" }]);
    assert.equal(h.issues.length, 1);
  });
});

describe("lines read for secrets", () => {
  const texts = [
    'const apiKey = "Zx81Qa92Lm47Pd30";', 'apiKey: "Zx81Qa92Lm47Pd30", other = "aaaaaaaaaa"', 'x = "no secret here"\ny = 1',
    'API_KEY = "Zx81Qa92Lm47Pd30"\r\nTOKEN="Zx81Qa92Lm47Pd30"\r\n', "a\u2028secret = 'Zx81Qa92Lm47Pd30'", '"private-key": "Zx81Qa92Lm47Pd30"',
    "client.secret := `Zx81Qa92Lm47Pd30`", 'pwd => "hunter22", passwd = \'Zx81Qa92\'', 'my_secret_é = "Zx81Qa92Lm47Pd30" é😀',
    "x = 1 # token = 'Zx81Qa92Lm47Pd30'\n\tself.auth_token='Zx81Qa92Lm47Pd30'", 'url = "postgres://user:Zx81Qa92Lm47@db.example.com/app"\nmongodb+srv://u:Pw8s7d6f5@cluster.io',
    "REDIS=rediss://:Zx81Qa92Lm47@cache.example.com:6379 AMQP://a:b@c", 'Credentials = "Zx81Qa92Lm47Pd30"' + " pad".repeat(200),
  ];
  const seed = { s: 5 };
  const next = () => ((seed.s = (seed.s * 1103515245 + 12345) & 0x7fffffff) / 0x80000000);
  const pieces = ["apiKey", "API-KEY", "my.secret", "private_Key", "tokenX", "Passwd", "name", "é", "x", '"', "'", " = ", ": ", " := ", " => ", "=",
    '"Zx81Qa92Lm47Pd30"', "'Zx81Qa92'", "`Zx81Qa92Lm47`", 'b"Zx81Qa92Lm"', '"Zx81\nQa92Lm"', "\n", "\r\n", "\u2028", " ", "\t", "postgres://u:Pw8s7d6f5@db.io",
    "mongodb+srv://", "user:", "Zx81Qa92@", "host.example.com", "/path", "//"];
  for (let k = 0; k < 3000; k++) {
    let t = "";
    for (let n = Math.floor(next() * 16); n > 0; n--) t += pieces[Math.floor(next() * pieces.length)];
    texts.push(t);
  }
  /** @param {Iterable<RegExpExecArray>} matches */
  const seen = (matches) => [...matches].map((m) => [m.index, m[0], ...m.slice(1)]);
  const whole = (/** @type {RegExp} */ re, /** @type {string} */ text) => {
    re.lastIndex = 0;
    return [...text.matchAll(re)];
  };
  test("quoted assignments: the lines with a stem give every match whose name is a secret's", () => {
    for (const text of texts) {
      const secret = (/** @type {RegExpExecArray} */ m) => isSecretName(m[2]);
      assert.deepEqual(seen([...matchesOnMarkedLines(quotedAssignment(), text, NAME_STEM)].filter(secret)),
        seen(whole(quotedAssignment(), text).filter(secret)), JSON.stringify(text));
    }
  });
  test("database addresses: the lines with a \"://\" give every match", () => {
    for (const text of texts) assert.deepEqual(seen(matchesOnMarkedLines(databaseAddress(), text, /:\/\//g)), seen(whole(databaseAddress(), text)), JSON.stringify(text));
  });
});
