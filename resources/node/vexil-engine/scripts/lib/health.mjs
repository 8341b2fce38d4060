// @ts-check
// The health check of a codebase, in two halves. `findIssues` runs in the
// scan and records raw findings per file: never a secret's value, only its
// line, its kind and a masked hint. `buildHealth` runs in the build and turns
// them, with the finished graph, into at most 40 plain-language issues with
// the cards to highlight, a note per card, the exact locations and a
// ready-to-paste fix request. Every rule prefers missing a problem to a false
// alarm.
import path from "node:path";

import { readFileBeneath } from "./readBeneath.mjs";
import { execAtLineStart, git, lineOf, lineStarts, matchesOnMarkedLines } from "./common.mjs";
import { blankComments, callArgs, extract, headerEnd, JS_FAMILY, matchBracket, receiverBefore } from "./extract.mjs";

const posix = path.posix;

/**
 * @typedef {[string, string]} Pair [Portuguese, English]
 * @typedef {{ k: string, line: number, [key: string]: any }} Finding
 * @typedef {{ path: string, category?: string, lang?: string | null, x?: import("./extract.mjs").Extraction, blanked?: string,
 *   starts?: number[] }} FileInfo (`starts`: the line starts of `blanked`, when the caller has them)
 */

// ---------------------------------------------------------------- file classes

/** Test files: test folders, mocks, fixtures, stories and the test naming conventions. */
export function isTestFile(/** @type {string} */ p) {
  if (/(?:^|\/)(?:tests?|__tests__|__mocks__|specs?|e2e|fixtures?|testdata|mocks?)\//.test(p)) return true;
  const base = p.slice(p.lastIndexOf("/") + 1);
  return /\.(?:test|spec|stories)\.[^/]+$/.test(base) || /^test_.*\.py$/.test(base) || /_test\.(?:py|go)$/.test(base) ||
    base === "conftest.py";
}

/** Example files: example, sample, doc and demo folders; example-like names. */
export function isExampleFile(/** @type {string} */ p) {
  if (/(?:^|\/)(?:examples?|samples?|docs?|demo)\//.test(p)) return true;
  const base = p.slice(p.lastIndexOf("/") + 1).toLowerCase();
  return /\.(?:example|sample|template|dist|tmpl)(?:\.|$)/.test(base) || base.includes("example");
}

const isLive = (/** @type {string} */ p) => !isTestFile(p) && !isExampleFile(p);

/** Settings files: `.env` or `.env.<x>`, not examples, samples, templates, defaults, schemas or tests. */
export function isSettingsFile(/** @type {string} */ p) {
  const base = p.slice(p.lastIndexOf("/") + 1).toLowerCase();
  if (base !== ".env" && !base.startsWith(".env.")) return false;
  return !/(?:example|sample|template|dist|defaults?|schema|test)/.test(base.slice(4));
}

// ---------------------------------------------------------------- value rules

const PLACEHOLDER =
  /your|xxxx|example|changeme|change_me|placeholder|replace|dummy|fake|sample|redacted|insert|<[^>]*>|\{\{|\}\}|\$\{|%\(|\*\*\*|00000000|1234567|abcdef|_here|-here/i;

export function isPlaceholder(/** @type {string} */ v) {
  return PLACEHOLDER.test(v);
}

/** Shannon entropy in bits per character. */
export function entropy(/** @type {string} */ s) {
  if (!s) return 0;
  /** @type {Map<string, number>} */
  const counts = new Map();
  for (const c of s) counts.set(c, (counts.get(c) ?? 0) + 1);
  let e = 0;
  for (const n of counts.values()) {
    const p = n / s.length;
    e -= p * Math.log2(p);
  }
  return e;
}

const HASHED = [
  /^\$2[abxy]?\$\d{2}\$[./A-Za-z0-9]{53}$/, /^\$argon2(?:id|i|d)\$/, /^\$scrypt\$|^\$7\$/, /^\$[156]\$[^$]+\$/,
  /^\$pbkdf2|^pbkdf2_sha\d+\$/, /^\{(?:SSHA|SHA|SMD5|MD5|CRYPT|PBKDF2[^}]*)\}/i, /^encrypted:/, /^ENC\[/,
  /^\$ANSIBLE_VAULT/, /^(?:AQICAH|AQECAH)[A-Za-z0-9+/=]{20,}/, /^vault:v\d+:/, /^-----BEGIN (?:AGE ENCRYPTED FILE|PGP MESSAGE)-----/,
  /^U2FsdGVkX1/, /^gAAAAA[A-Za-z0-9_-]{50,}={0,2}$/,
];

/**
 * Whether a value is protected rather than a secret: a password hash or a
 * ciphertext, or a value whose name says it is a hash.
 * @param {string} value
 * @param {string} [name]
 */
export function protectedValue(value, name = "") {
  if (/hash|digest|encrypted|cipher/i.test(name)) return true;
  return HASHED.some((re) => re.test(value));
}

const PUBLIC_PREFIX = /^(NEXT_PUBLIC_|VITE_|REACT_APP_|EXPO_PUBLIC_|NUXT_PUBLIC_|GATSBY_|PUBLIC_)(.+)$/;
export const BROWSER_ONLY_PREFIX = /^(?:VITE_|REACT_APP_|EXPO_PUBLIC_|GATSBY_|PUBLIC_)/;
const PRIVATE_SERVICE =
  /(?:STRIPE|OPENAI|ANTHROPIC|SENDGRID|TWILIO|AWS|GITHUB|GITLAB|SLACK|RESEND|MAILGUN|POSTMARK|REPLICATE|GROQ|MISTRAL|COHERE|GEMINI|HUGGING_?FACE|PINECONE|ELEVENLABS|DEEPGRAM|AIRTABLE|NOTION|SHOPIFY|PAYPAL|SQUARE|BREVO|MAILCHIMP|DISCORD|TELEGRAM|OPENROUTER|PERPLEXITY|DEEPSEEK|CLAUDE|GPT)\w*_(?:KEY|TOKEN|SECRET)$/;

/**
 * A public-environment variable (browser-visible by its prefix) whose name
 * says it holds something private.
 * @param {string} name
 */
export function leakyPublicVar(name) {
  const m = PUBLIC_PREFIX.exec(name);
  if (!m) return false;
  const rest = m[2];
  if (/PUBLISHABLE|ANON|SITE_?KEY|(?:^|_)SITE(?:_|$)|CLIENT_?ID|APP_?ID|PROJECT_?ID|MEASUREMENT_?ID|(?:^|_)PUBLIC(?:_|$)/.test(rest)) return false;
  if (/SECRET|SERVICE_ROLE|PRIVATE|PASSWORD|PASSWD|DATABASE_URL|DB_URL|JWT_SECRET|ADMIN_KEY|MASTER_KEY/.test(rest)) return true;
  return PRIVATE_SERVICE.test(rest);
}

/** The masked hint of a value: its length, and its first four characters for non-passwords of 12 or more. */
export function hintFor(/** @type {string} */ value, /** @type {boolean} */ password) {
  const n = [...value].length;
  if (password || n < 12) return /** @type {Pair} */ ([n + " caracteres", n + " characters"]);
  const head = [...value].slice(0, 4).join("");
  return /** @type {Pair} */ (["começa com “" + head + "…”, " + n + " caracteres", "starts “" + head + "…”, " + n + " characters"]);
}

// ---------------------------------------------------------------- credential formats

/**
 * @typedef {{ id: string, re: RegExp, sev: "high" | "medium", live: boolean, what: Pair, notFirebase?: boolean }} Format
 */

/** Known credential formats by their published shapes (prefix and length). */
/** @type {Format[]} */
export const FORMATS = [
  { id: "aws", re: /(?<![A-Z0-9])(?:AKIA|ASIA)[0-9A-Z]{16}(?![A-Z0-9])/g, sev: "high", live: true, what: ["chave de acesso da AWS", "AWS access key"] },
  { id: "stripe-live", re: /(?<![\w])(?:sk|rk)_live_[0-9a-zA-Z]{20,247}/g, sev: "high", live: true, what: ["chave secreta do Stripe (modo real)", "Stripe live secret key"] },
  { id: "stripe-test", re: /(?<![\w])(?:sk|rk)_test_[0-9a-zA-Z]{20,247}/g, sev: "medium", live: false, what: ["chave secreta do Stripe (modo de teste)", "Stripe test secret key"] },
  { id: "stripe-webhook", re: /(?<![\w])whsec_[0-9a-zA-Z]{24,128}/g, sev: "high", live: true, what: ["segredo de assinatura de webhook do Stripe", "Stripe webhook signing secret"] },
  { id: "github", re: /(?<![\w])gh[pousr]_[A-Za-z0-9]{36,255}/g, sev: "high", live: true, what: ["token do GitHub", "GitHub token"] },
  { id: "github-pat", re: /(?<![\w])github_pat_[A-Za-z0-9_]{50,255}/g, sev: "high", live: true, what: ["token do GitHub", "GitHub token"] },
  { id: "gitlab", re: /(?<![\w-])glpat-[A-Za-z0-9_-]{20,64}/g, sev: "high", live: true, what: ["token do GitLab", "GitLab token"] },
  { id: "slack", re: /(?<![\w])xox[abposr]-[A-Za-z0-9-]{10,250}/g, sev: "high", live: true, what: ["token do Slack", "Slack token"] },
  { id: "slack-webhook", re: /https:\/\/hooks\.slack\.com\/services\/T[A-Z0-9]{6,14}\/B[A-Z0-9]{6,14}\/[A-Za-z0-9]{20,32}/g, sev: "medium", live: true, what: ["endereço de webhook do Slack", "Slack webhook address"] },
  { id: "google-api", re: /(?<![\w-])AIza[0-9A-Za-z_-]{35}(?![\w-])/g, sev: "medium", live: false, notFirebase: true, what: ["chave de API do Google", "Google API key"] },
  { id: "google-oauth", re: /(?<![\w-])GOCSPX-[A-Za-z0-9_-]{28}(?![\w-])/g, sev: "high", live: true, what: ["segredo de login do Google", "Google sign-in client secret"] },
  { id: "anthropic", re: /(?<![\w-])sk-ant-(?:api|admin)\d{2}-[A-Za-z0-9_-]{80,120}/g, sev: "high", live: true, what: ["chave da Anthropic", "Anthropic key"] },
  { id: "openai", re: /(?<![\w-])sk-(?:proj|svcacct|admin)-[A-Za-z0-9_-]{40,250}/g, sev: "high", live: true, what: ["chave da OpenAI", "OpenAI key"] },
  { id: "openai-legacy", re: /(?<![\w-])sk-[A-Za-z0-9]{20}T3BlbkFJ[A-Za-z0-9]{20}(?![\w-])/g, sev: "high", live: true, what: ["chave da OpenAI", "OpenAI key"] },
  { id: "sendgrid", re: /(?<![\w])SG\.[A-Za-z0-9_-]{22}\.[A-Za-z0-9_-]{43}(?![\w-])/g, sev: "high", live: true, what: ["chave do SendGrid", "SendGrid key"] },
  { id: "square-secret", re: /(?<![\w-])sq0csp-[0-9A-Za-z_-]{43}(?![\w-])/g, sev: "high", live: true, what: ["segredo do Square", "Square secret"] },
  { id: "square-token", re: /(?<![\w-])(?:sq0atp-[0-9A-Za-z_-]{22}|EAAA[A-Za-z0-9_-]{60})(?![\w-])/g, sev: "high", live: true, what: ["token do Square", "Square token"] },
  { id: "shopify", re: /(?<![\w])shp(?:at|ca|pa|ss)_[a-fA-F0-9]{32}(?![\w])/g, sev: "high", live: true, what: ["token do Shopify", "Shopify token"] },
  { id: "huggingface", re: /(?<![\w])hf_[A-Za-z]{34}(?![A-Za-z])/g, sev: "high", live: true, what: ["token do Hugging Face", "Hugging Face token"] },
  { id: "npm", re: /(?<![\w])npm_[A-Za-z0-9]{36}(?![A-Za-z0-9])/g, sev: "high", live: true, what: ["token de publicação do npm", "npm publishing token"] },
  { id: "supabase-account", re: /(?<![\w])sbp_[a-f0-9]{40}(?![\w])/g, sev: "high", live: true, what: ["token de conta do Supabase", "Supabase account token"] },
  { id: "supabase-secret", re: /(?<![\w])sb_secret_[A-Za-z0-9_-]{20,80}/g, sev: "high", live: true, what: ["chave secreta do Supabase", "Supabase secret key"] },
  { id: "telegram", re: /(?<![\w:])\d{8,10}:AA[0-9A-Za-z_-]{33}(?![\w-])/g, sev: "high", live: true, what: ["token de bot do Telegram", "Telegram bot token"] },
  { id: "digitalocean", re: /(?<![\w])do[opr]_v1_[a-f0-9]{64}(?![\w])/g, sev: "high", live: true, what: ["token da DigitalOcean", "DigitalOcean token"] },
  { id: "airtable", re: /(?<![\w])pat[A-Za-z0-9]{14}\.[a-f0-9]{64}(?![\w])/g, sev: "high", live: true, what: ["token do Airtable", "Airtable token"] },
];
/**
 * The fixed part that every match of a format holds, with the formats that
 * hold it. No two of these can match at one place, so one pass over a text
 * that steps one character past each find names every format that can
 * match there; the others are not run.
 * @type {[string, string[]][]}
 */
const ANCHORS = [
  ["AKIA|ASIA", ["aws"]], ["_live_", ["stripe-live"]], ["_test_", ["stripe-test"]], ["whsec_", ["stripe-webhook"]],
  ["gh[pousr]_", ["github"]], ["github_pat_", ["github-pat"]], ["glpat-", ["gitlab"]], ["xox[abposr]-", ["slack"]],
  ["hooks\\.slack", ["slack-webhook"]], ["AIza", ["google-api"]], ["GOCSPX-", ["google-oauth"]],
  ["sk-", ["anthropic", "openai", "openai-legacy"]], ["SG\\.", ["sendgrid"]], ["sq0", ["square-secret", "square-token"]],
  ["EAAA", ["square-token"]], ["shp[acps]", ["shopify"]], ["hf_", ["huggingface"]], ["npm_", ["npm"]], ["sbp_", ["supabase-account"]],
  ["sb_secret_", ["supabase-secret"]], [":AA", ["telegram"]], ["do[opr]_v1_", ["digitalocean"]], ["pat[A-Za-z0-9]{14}\\.", ["airtable"]],
];
const ANCHOR_SCAN = new RegExp(ANCHORS.map(([source]) => "(" + source + ")").join("|"), "g");

/** The formats whose fixed part occurs in a text: a format left out has no match in it. */
export function anchoredFormats(/** @type {string} */ text) {
  /** @type {Set<string>} */
  const ids = new Set();
  ANCHOR_SCAN.lastIndex = 0;
  for (let m = ANCHOR_SCAN.exec(text); m; m = ANCHOR_SCAN.exec(text)) {
    const group = m.findIndex((g, k) => k > 0 && g !== undefined);
    for (const id of ANCHORS[group - 1][1]) ids.add(id);
    ANCHOR_SCAN.lastIndex = m.index + 1;
  }
  return ids;
}
const FIREBASE_CONFIG = /authDomain|messagingSenderId|storageBucket|firebaseConfig|initializeApp/;
const PRIVATE_KEY = /-----BEGIN ((?:RSA |EC |DSA |OPENSSH |ENCRYPTED |PGP )?PRIVATE KEY(?: BLOCK)?)-----/g;

/** A private key block is protected when it is encrypted (PEM headers, PKCS#8 or an OpenSSH key with a KDF). */
function keyProtected(/** @type {string} */ label, /** @type {string} */ body) {
  if (/ENCRYPTED/.test(label) || /Proc-Type:\s*4,ENCRYPTED/.test(body)) return true;
  if (label.startsWith("OPENSSH")) {
    const b64 = body.replace(/\\n|[^A-Za-z0-9+/=]/g, "");
    try {
      return Buffer.from(b64.slice(0, 200), "base64").toString("latin1").includes("bcrypt");
    } catch {
      return false;
    }
  }
  return false;
}

// ---------------------------------------------------------------- secrets in a file

/**
 * @typedef {{ line: number, sev: string, what: Pair, hint: Pair }} SecretHit
 */

/** Known formats in a text; live formats only when `liveOnly`. */
function formatHits(/** @type {string} */ text, /** @type {(o: number) => number} */ lineAt, /** @type {boolean} */ liveOnly) {
  /** @type {SecretHit[]} */
  const hits = [];
  const present = anchoredFormats(text);
  if (present.size) {
    const firebase = FIREBASE_CONFIG.test(text);
    for (const f of FORMATS) {
      if (!present.has(f.id) || (liveOnly && !f.live)) continue;
      if (f.notFirebase && firebase) continue;
      f.re.lastIndex = 0;
      for (let m = f.re.exec(text); m; m = f.re.exec(text)) {
        if (isPlaceholder(m[0]) || entropy(m[0]) < 3) continue;
        hits.push({ line: lineAt(m.index), sev: f.sev, what: f.what, hint: hintFor(m[0], false) });
      }
    }
  }
  if (!liveOnly && text.includes("PRIVATE KEY-----")) {
    PRIVATE_KEY.lastIndex = 0;
    for (let m = PRIVATE_KEY.exec(text); m; m = PRIVATE_KEY.exec(text)) {
      const end = text.indexOf("-----END", PRIVATE_KEY.lastIndex);
      const body = text.slice(PRIVATE_KEY.lastIndex, end < 0 ? PRIVATE_KEY.lastIndex + 8000 : end);
      if (keyProtected(m[1], body) || isPlaceholder(body) || entropy(body.replace(/\\n|\s/g, "")) < 3 || body.replace(/\\n|\s/g, "").length < 40) continue;
      const block = text.slice(m.index, end < 0 ? m.index + 8000 : end + 8);
      hits.push({ line: lineAt(m.index), sev: "high", what: ["chave privada", "private key"], hint: hintFor(block, false) });
    }
  }
  return hits;
}

const LOCAL_DB_HOSTS = new Set(["localhost", "127.0.0.1", "0.0.0.0", "db", "postgres", "mysql", "redis", "mongo", "database", "host.docker.internal", "mariadb", "rabbitmq"]);
const DEFAULT_WORDS = new Set(["password", "postgres", "mysql", "root", "secret", "admin", "guest", "pass", "user", "test", "changeme", "example", "redis", "mongo", "default", "passwd"]);

/**
 * The JSON web tokens of a text (three dot-separated base64url parts, the
 * first two JSON objects), as one global pattern would find them, with the
 * payload as the first group. A token's first part runs to the end of its
 * run of base64url characters, so a start that fails fails for every later
 * start in that run: those are stepped over, where the pattern tried each
 * one along the whole run (a long run of "eyJ" cost the square of its size).
 * @param {string} text
 */
function* webTokens(text) {
  const token = /eyJ[A-Za-z0-9_-]{10,}\.(eyJ[A-Za-z0-9_-]{10,})\.[A-Za-z0-9_-]{10,}/y;
  const run = /[A-Za-z0-9_-]*/y;
  for (let at = text.indexOf("eyJ"); at >= 0;) {
    token.lastIndex = at;
    const m = token.exec(text);
    if (m) {
      yield m;
      at = text.indexOf("eyJ", token.lastIndex);
      continue;
    }
    run.lastIndex = at;
    run.exec(text);
    at = text.indexOf("eyJ", run.lastIndex);
  }
}

/** Supabase service-role tokens and database addresses with a real password (live files only). */
function liveOnlyHits(/** @type {string} */ text, /** @type {(o: number) => number} */ lineAt) {
  /** @type {SecretHit[]} */
  const hits = [];
  if (text.includes("eyJ")) {
    for (const m of webTokens(text)) {
      let payload = null;
      try {
        payload = JSON.parse(Buffer.from(m[1], "base64url").toString("utf8"));
      } catch {}
      if (payload && payload.role === "service_role") {
        hits.push({ line: lineAt(m.index), sev: "high", what: ["chave service_role do Supabase", "Supabase service-role key"], hint: hintFor(m[0], false) });
      }
    }
  }
  if (text.includes("://")) {
    // An address holds its "://" and no white space: only the lines holding one are read.
    for (const m of matchesOnMarkedLines(databaseAddress(), text, /:\/\//g)) {
      const pass = m[2];
      const host = m[3].toLowerCase();
      if (LOCAL_DB_HOSTS.has(host) || pass.length < 4 || isPlaceholder(pass) || /^[$%{<]|\$\{|\{\{/.test(pass) || DEFAULT_WORDS.has(pass.toLowerCase())) continue;
      hits.push({ line: lineAt(m.index), sev: "high", what: ["endereço de banco de dados com senha", "database address with a password"], hint: hintFor(pass, true) });
    }
  }
  return hits;
}

/** A database address with a password, as a new global pattern. */
export const databaseAddress = () =>
  /\b(?:postgres(?:ql)?|mysql|mariadb|mongodb(?:\+srv)?|rediss?|amqps?):\/\/([^:\/\s'"@]{0,100}):([^@\s'"\/]{1,200})@([^\/\s'"?:,;]{1,200})/gi;

const SECRET_NAME =
  /(?:^|_)(?:api_?key|apikey|api_secret|secret|secret_key|client_secret|app_secret|token|access_token|refresh_token|auth_token|bearer_token|password|passwd|pwd|private_key|secret_access_key|signing_key|signing_secret|webhook_secret|encryption_key|authorization_key|master_key|credentials?)(?:$|_)/;
const PUBLIC_NAME =
  /(?:^|_)(?:public|publishable|pub|anon|site_?key|example|test|testing|sample|dummy|fake|mock|default|name|type|kind|url|uri|path|env|prefix|suffix|length|len|min|max|pattern|format|ttl|expires?|expiry|expiration|field|label|placeholder|hint|input|message|msg|error|regex|policy|reset|confirm|hash|hashed|digest|header|param|query|count|id|version|endpoint|file|dir|mode|enabled|required|strength|provider|issuer|audience|scope|algorithm|alg|lifetime|duration|limit|size|rule|rules|validator|validation|icon|style|class|color|storage|cookie|key_name|policy|salt|rounds|cost|method|source|location|status|state|column|table|route|link|button|text|title|description|help)(?:$|_)/;
const KEYWORD_VALUES = new Set(["true", "false", "null", "none", "undefined", "nil", "yes", "no", "on", "off", "required", "optional", "string", "secret", "password", "token", "bearer", "basic", "object", "number", "boolean"]);
const WEAK_PASSWORDS = new Set(["password", "password1", "password123", "123456", "12345678", "123456789", "qwerty", "letmein", "admin", "admin123", "secret", "changeme", "welcome", "root", "toor", "test1234", "passw0rd", "abc123", "iloveyou", "postgres", "mysql", "p@ssw0rd", "pass123", "qwerty123", "1q2w3e4r"]);

/** A name as snake case, last dotted part. */
function snakeName(/** @type {string} */ name) {
  const last = name.replace(/^['"]|['"]$/g, "").split(/[.\[\]]/).filter(Boolean).pop() ?? name;
  return last
    .replace(/([a-z0-9])([A-Z])/g, "$1_$2")
    .replace(/([A-Z]+)([A-Z][a-z])/g, "$1_$2")
    .replace(/[-\s]+/g, "_")
    .toLowerCase();
}

/** Whether an assigned name looks like a secret's (before its exceptions). */
export const isSecretName = (/** @type {string} */ name) => SECRET_NAME.test(snakeName(name));

/** A quoted assignment: an optionally quoted name, `=`, `:`, `:=` or `=>`, then a quoted value; as a new global pattern. */
export const quotedAssignment = () => /(?<![\w$])(["']?)([A-Za-z_$][\w$.-]{0,80})\1[ \t]*(?::=|=>|[:=])[ \t]*[rbu]?(["'`])([^"'`\n]{6,200})\3/g;

/** The kind a secret-looking name tells. */
function kindOfName(/** @type {string} */ snake) {
  if (/passw|pwd/.test(snake)) return /** @type {Pair} */ (["senha", "password"]);
  if (/private_key/.test(snake)) return /** @type {Pair} */ (["chave privada", "private key"]);
  if (/token/.test(snake)) return /** @type {Pair} */ (["token de acesso", "access token"]);
  if (/api_?key|apikey/.test(snake)) return /** @type {Pair} */ (["chave de API", "API key"]);
  if (/credential/.test(snake)) return /** @type {Pair} */ (["credenciais de login", "login credentials"]);
  return /** @type {Pair} */ (["chave secreta", "secret key"]);
}

/** Whether a value looks like a real secret for the name. */
function realValue(/** @type {string} */ value, /** @type {string} */ snake) {
  const v = value;
  if (!v || /\s/.test(v) || isPlaceholder(v) || protectedValue(v, snake)) return false;
  if (KEYWORD_VALUES.has(v.toLowerCase()) || /^[A-Z][A-Z0-9_]{2,}$/.test(v)) return false;
  if (/^[A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)+$/.test(v) || /^(?:\.{0,2}\/|~\/|[A-Za-z]:\\)/.test(v)) return false;
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(v) || /^[\w.-]+\.(?:json|ya?ml|txt|pem|key|p12|env|js|ts|py|html|csv|xml|toml|ini|cfg|conf|crt|cer|db|sqlite|log)$/i.test(v)) return false;
  if (/^(?:x-[\w-]+|authorization|content-type|[A-Z][a-z]+(?:-[A-Z][a-z]+)+)$/i.test(v) || /^[a-z]+\/[a-z0-9.+-]+$/i.test(v)) return false;
  if (/^(.)\1*$/.test(v) || WEAK_PASSWORDS.has(v.toLowerCase()) || /^pk_(?:live|test)_/.test(v)) return false;
  if (/passw|pwd/.test(snake)) return v.length >= 6 && !/^[a-z]+$/.test(v);
  return v.length >= 16 && entropy(v) >= 3.2 && /\d/.test(v) && /[A-Za-z]/.test(v);
}

const ENV_LOOKUP = /process\.env|os\.environ|getenv|ENV\[|import\.meta\.env|System\.getenv|\$\{|Deno\.env|env\(/;
const BEACON = /gtag|analytics|segment|mixpanel|amplitude|posthog|plausible|umami|hotjar|clarity|datadogRum|data-(?:site|token|website|domain)|tracker|beacon|cloudflareinsights/i;
const CI_FILE = /(?:^|\/)(?:\.github\/workflows\/|\.gitlab-ci\.ya?ml$|\.circleci\/|azure-pipelines|bitbucket-pipelines|Jenkinsfile|\.travis\.ya?ml$|(?:docker-)?compose[\w.-]*\.ya?ml$)/;

/**
 * Assignments of secret-looking names to real-looking values: quoted pairs,
 * and in configuration files unquoted `name: value` / `NAME=value` lines.
 * @param {string} text comment-blanked text
 * @param {FileInfo} file
 * @param {(o: number) => number} lineAt
 */
function assignmentHits(text, file, lineAt) {
  /** @type {SecretHit[]} */
  const hits = [];
  if (!/api_?key|apikey|secret|token|passw|pwd|credential|private_?key|signing|encryption_?key|master_?key|authori[sz]ation_?key/i.test(text)) return hits;
  const quoted = quotedAssignment();
  const res = [quoted];
  if (file.category === "config") res.push(/^[ \t]*(?:export[ \t]+)?([A-Za-z_][\w.-]{0,80})[ \t]*[:=][ \t]*()([^\s#'"`]{6,200})[ \t]*$/gm);
  const docRanges = file.lang === "python" ? pyDocRanges(text) : [];
  for (const re of res) {
    // Only a line holding a stem of a secret name can hold a quoted finding: names are ASCII, and
    // snakeName never joins letters (it puts "_" between them), so a name SECRET_NAME takes holds one.
    const matches = re === quoted ? matchesOnMarkedLines(quoted, text, NAME_STEM) : allMatches(re, text);
    // Matches come in text order: the docstrings ending before one are done
    // with, and a line's bounds serve all its matches.
    let doc = 0;
    let lineStart = 0;
    let lineEnd = -1;
    for (const m of matches) {
      const name = re === quoted ? m[2] : m[1];
      const value = re === quoted ? m[4] : m[3];
      const snake = snakeName(name);
      if (!SECRET_NAME.test(snake) || PUBLIC_NAME.test(snake) || /^(?:next_public|vite|react_app|expo_public|nuxt_public|gatsby|public)_/.test(snake)) continue;
      while (doc < docRanges.length && docRanges[doc][1] <= m.index) doc++;
      if (doc < docRanges.length && m.index >= docRanges[doc][0]) continue;
      if (m.index > lineEnd) {
        lineStart = text.lastIndexOf("\n", m.index) + 1;
        const feed = text.indexOf("\n", m.index);
        lineEnd = feed < 0 ? text.length : feed;
      }
      if (lineEnd - lineStart > 400) continue;
      const line = text.slice(lineStart, lineEnd);
      if (ENV_LOOKUP.test(line) || BEACON.test(line)) continue;
      if (/passw|pwd/.test(snake) && CI_FILE.test(file.path)) continue;
      if (!realValue(value, snake) || (value.startsWith("AIza") && FIREBASE_CONFIG.test(text))) continue;
      hits.push({ line: lineAt(m.index), sev: "high", what: kindOfName(snake), hint: hintFor(value, /passw|pwd/.test(snake)) });
    }
  }
  return hits;
}

/** Every match of a global pattern in a text, in order. @param {RegExp} re @param {string} text */
function* allMatches(re, text) {
  for (let m = re.exec(text); m; m = re.exec(text)) yield m;
}

/** What a secret name (see SECRET_NAME) holds, in any case, whatever snakeName makes of it. */
export const NAME_STEM = /api|secret|token|passw|pwd|private|signing|encryption|authori|master|credential/gi;

/** Offsets of Python triple-quoted strings that stand alone (docstrings). */
function pyDocRanges(/** @type {string} */ text) {
  /** @type {[number, number][]} */
  const ranges = [];
  const re = /^[ \t]*[rRuU]?("""|''')/gm;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const end = text.indexOf(m[1], re.lastIndex);
    const stop = end < 0 ? text.length : end + 3;
    ranges.push([m.index, stop]);
    re.lastIndex = stop;
  }
  return ranges;
}

/**
 * Secret findings of one file (at most one per line): known formats (live
 * ones even in test and example files), then outside those the Supabase
 * service-role tokens and database addresses, then outside docs too the
 * assignments of secret-looking names.
 * @param {string} source @param {FileInfo} file
 * @returns {Finding[]}
 */
export function findSecrets(source, file) {
  const live = isLive(file.path);
  // Line starts only for a text that has a finding: most have none.
  /** @type {number[] | null} */
  let starts = null;
  const lineAt = (/** @type {number} */ o) => lineOf(starts ??= lineStarts(source), o);
  const hits = formatHits(source, lineAt, !live);
  if (live) {
    hits.push(...liveOnlyHits(source, lineAt));
    if (file.category !== "docs") {
      const blankedText = file.blanked ?? (file.lang ? blankComments(source, file.lang) : source);
      hits.push(...assignmentHits(blankedText, file, lineAt));
    }
  }
  const byLine = new Map();
  for (const h of hits) if (!byLine.has(h.line)) byLine.set(h.line, h);
  return [...byLine.values()]
    .sort((a, b) => a.line - b.line)
    .map((h) => ({ k: "secret", line: h.line, sev: h.sev, what: h.what, hint: h.hint }));
}

// ---------------------------------------------------------------- other findings of code files

export const GUARD_NAME =
  /auth|login|session|jwt|token|verify|protect|guard|require(?!ments)|permission|role|admin|signed|passport|clerk|secure|acl|policy|authori[sz]e|authenticate|logged|ensure|api_?key|apikey|check(?!out)/i;
const INLINE_GUARD =
  /\b(?:req|request|c\.req|ctx\.request|event)\.headers?\b[^\n]{0,80}(?:authorization|x-api-key|cookie)|\breq\.(?:user|session|auth|isAuthenticated)\b|\b(?:getServerSession|getSession|auth|currentUser|getAuth|verifyIdToken|verifyToken|getToken|requireUser|requireAuth|validateRequest|getUser|getCurrentUser|withAuth)\s*\(|jwt\.verify|\.auth\.getUser|cookies\(\)\.get\(|headers\(\)\.get\(\s*['"](?:authorization|x-api-key)|context\.auth|request\.auth|x-api-key|timingSafeEqual|constructEvent|verifySignature|\bsession\[|\bsession\.get\(|current_user|\bg\.user\b|verify_(?:token|signature|webhook)|compare_digest|\bhmac\.|abort\(\s*40[13]\s*\)|HTTPException\(\s*(?:status_code\s*=\s*)?(?:40[13]|status\.HTTP_40[13])|raise\s+\w*(?:Unauthori[sz]ed|Forbidden|PermissionDenied|AuthenticationFailed)|status\(\s*40[13]\s*\)|status:\s*40[13]/i;
const SIGNATURE = /constructEvent|construct_event|verify_?signature|verifySignature|compare_digest|timingSafeEqual|createHmac|hmac\.new|\bsvix\b|Webhook\([^)]*\)\.verify|verifyWebhook|validateSignature|x-hub-signature|verify_webhook|validate_signature/i;
const REJECTS = /\braise\b|\babort\(|\bthrow\b|status\(\s*40[0-3]|status_code\s*=\s*40[0-3]|status:\s*40[0-3]|return\s+.*40[0-3]|HTTP_40[0-3]|Unauthori[sz]ed|Forbidden/;
const ANALYSED = new Set(["express", "hono", "fastify", "koa", "next", "flask", "fastapi", "sanic", "firebase"]);

/** Public-environment variables read in browser-capable code whose names look private. */
function publicEnvFindings(/** @type {string} */ text, /** @type {FileInfo} */ file, /** @type {(o: number) => number} */ lineAt) {
  /** @type {Finding[]} */
  const out = [];
  if (!JS_FAMILY.has(file.lang ?? "") || !text.includes("env")) return out;
  const seen = new Set();
  const client = browserFile(file.path, text);
  const re = /\b(?:process\.env\.|import\.meta\.env\.|process\.env\[\s*['"])([A-Z][A-Z0-9_]*)/g;
  /** @param {string} name @param {number} at */
  const add = (name, at) => {
    if (seen.has(name) || !leakyPublicVar(name)) return;
    seen.add(name);
    out.push({ k: "public-env", line: lineAt(at), name, browser: client || BROWSER_ONLY_PREFIX.test(name) });
  };
  for (let m = re.exec(text); m; m = re.exec(text)) add(m[1], m.index);
  const kit = /import\s*\{([^}]*)\}\s*from\s*['"]\$env\/(?:static|dynamic)\/public['"]/g;
  for (let m = kit.exec(text); m; m = kit.exec(text)) {
    for (const n of m[1].split(",")) {
      const name = n.trim().split(/\s+as\s+/)[0];
      if (name) add(name, m.index);
    }
  }
  return out;
}

/** Browser-side code: a client directive, a front-end file type or folder, and nothing of a server in it. */
export function browserFile(/** @type {string} */ p, /** @type {string} */ text) {
  if (/^\s*['"]use client['"]/.test(text)) return true;
  if (/(?:^|\/)(?:server|api|backend|functions|scripts|bin|cli|lambda|workers?)\//.test(p) || /(?:^|\/)(?:route|middleware|server)\.[jt]sx?$/.test(p)) return false;
  if (/['"](?:express|fastify|koa|hono|firebase-admin|next\/server|node:\w+|fs|child_process)['"]/.test(text)) return false;
  if (/\.(?:vue|svelte|jsx|tsx)$/.test(p)) return true;
  return /(?:^|\/)(?:frontend|client|web|src\/components|components|src\/pages|pages|public|ui|src\/app|app\/\(|views|hooks)\//.test(p);
}

/** Stripe event handling in a file that mentions Stripe and never verifies the signature. */
function stripeFinding(/** @type {string} */ text, /** @type {(o: number) => number} */ lineAt) {
  if (!/stripe/i.test(text)) return null;
  const ev = /['"`](?:checkout\.session\.\w+|payment_intent\.\w+|invoice\.\w+|customer\.subscription\.\w+|charge\.\w+)['"`]/.exec(text);
  if (!ev || /constructEvent|construct_event|verify_header|verifyHeader|Webhook\.construct|ConstructEvent|webhook\.ConstructEvent/.test(text)) return null;
  return { k: "stripe-unsigned", line: lineAt(ev.index) };
}

/** CORS that lets every origin in, and whether credentials go along. */
function corsFindings(/** @type {string} */ text, /** @type {FileInfo} */ file, /** @type {(o: number) => number} */ lineAt) {
  /** @type {Finding[]} */
  const out = [];
  if (!/cors|allow-origin|origins/i.test(text)) return out;
  const creds = /credentials\s*:\s*true|allow_credentials\s*=\s*True|supports_credentials\s*=\s*True|Access-Control-Allow-Credentials['"`]?\s*[,:=]\s*['"`]?true|CORS_ALLOW_CREDENTIALS\s*=\s*True|AllowCredentials\s*:\s*true/i.test(text);
  /** @type {RegExp[]} */
  const res = [
    /Access-Control-Allow-Origin['"`]?\s*[,:=]\s*(?:['"`]\*['"`]|(?:req|request)\.headers?(?:\.origin|\[['"]origin['"]\]|\.get\(\s*['"]origin['"]\s*\)))/gi,
    /CORSMiddleware[\s\S]{0,300}?allow_origins\s*=\s*\[\s*['"]\*['"]\s*\]/g,
    /CORS_(?:ORIGIN_)?ALLOW_ALL(?:_ORIGINS)?\s*=\s*True/g,
    /Allow(?:ed)?Origins\s*:\s*\[\]string\{\s*"\*"\s*\}|AllowAllOrigins\s*:\s*true/g,
  ];
  if (text.includes("cors") && /['"](?:cors|@fastify\/cors|hono\/cors|@koa\/cors)['"]/.test(text)) {
    res.push(/\bcors\s*\(\s*\)/g, /\bcors\s*\(\s*\{[^}]{0,300}?\borigin\s*:\s*(?:['"`]\*['"`]|true\b)/g, /register\s*\(\s*cors\s*,\s*\{[^}]{0,300}?\borigin\s*:\s*(?:['"`]\*['"`]|true\b)/g);
  }
  if (file.lang === "python" && text.includes("flask_cors")) {
    const fc = /\bCORS\s*\(\s*\w+\s*(?:,([^)]*))?\)/g;
    for (let m = fc.exec(text); m; m = fc.exec(text)) {
      if (!/origins\s*=|resources\s*=/.test(m[1] ?? "")) out.push({ k: "cors-any", line: lineAt(m.index), creds });
    }
  }
  for (const re of res) {
    for (let m = re.exec(text); m; m = re.exec(text)) out.push({ k: "cors-any", line: lineAt(m.index), creds });
  }
  return out;
}

const TABLE = '((?:"?\\w+"?\\.)?"?\\w+"?)';

/** A table name of the public schema, or null for another schema. */
function publicTable(/** @type {string} */ raw) {
  const parts = raw.replace(/"/g, "").toLowerCase().split(".");
  if (parts.length === 2 && parts[0] !== "public") return null;
  return parts[parts.length - 1];
}

/** Tables created, row-level security switched, renames, drops and permissive policies of a SQL migration. */
function sqlFindings(/** @type {string} */ text, /** @type {(o: number) => number} */ lineAt) {
  /** @type {Finding[]} */
  const out = [];
  const rules = [
    [new RegExp("create\\s+table\\s+(?:if\\s+not\\s+exists\\s+)?" + TABLE, "gi"), (/** @type {RegExpExecArray} */ m, /** @type {string} */ t) => ({ k: "sql-table", table: t })],
    [new RegExp("alter\\s+table\\s+(?:if\\s+exists\\s+)?(?:only\\s+)?" + TABLE + "\\s+(enable|disable)\\s+row\\s+level\\s+security", "gi"), (/** @type {RegExpExecArray} */ m, /** @type {string} */ t) => ({ k: "sql-rls", table: t, on: m[2].toLowerCase() === "enable" })],
    [new RegExp("alter\\s+table\\s+(?:if\\s+exists\\s+)?(?:only\\s+)?" + TABLE + "\\s+rename\\s+to\\s+(\"?\\w+\"?)", "gi"), (/** @type {RegExpExecArray} */ m, /** @type {string} */ t) => ({ k: "sql-rename", table: t, to: m[2].replace(/"/g, "").toLowerCase() })],
    [new RegExp("drop\\s+table\\s+(?:if\\s+exists\\s+)?" + TABLE, "gi"), (/** @type {RegExpExecArray} */ m, /** @type {string} */ t) => ({ k: "sql-drop", table: t })],
  ];
  for (const [re, make] of /** @type {[RegExp, (m: RegExpExecArray, t: string) => Record<string, any>][]} */ (rules)) {
    for (let m = re.exec(text); m; m = re.exec(text)) {
      const t = publicTable(m[1]);
      if (t) out.push({ line: lineAt(m.index), k: "", ...make(m, t) });
    }
  }
  const policy = new RegExp("create\\s+policy\\s+(?:\"[^\"]*\"|\\w+)\\s+on\\s+" + TABLE + "([^;]{0,2000})", "gi");
  for (let m = policy.exec(text); m; m = policy.exec(text)) {
    const t = publicTable(m[1]);
    const body = m[2].toLowerCase();
    const cmd = /\bfor\s+(all|select|insert|update|delete)\b/.exec(body)?.[1] ?? "all";
    const roles = /\bto\s+([\w\s,"]+?)(?:\s+using|\s+with|\s*$)/.exec(body)?.[1] ?? "public";
    const open = /using\s*\(\s*true\s*\)|with\s+check\s*\(\s*true\s*\)/.test(body);
    if (t && open && cmd !== "select" && /\b(?:anon|public)\b/.test(roles)) out.push({ k: "sql-open-policy", line: lineAt(m.index), table: t, cmd });
  }
  return out.sort((a, b) => a.line - b.line);
}

/** Files that run by themselves: a shebang, `__main__`, task or command decorators, `require.main === module`. */
function runnableFinding(/** @type {string} */ source, /** @type {string} */ text, /** @type {(o: number) => number} */ lineAt) {
  if (source.startsWith("#!")) return { k: "runnable", line: 1 };
  /** @type {RegExp[]} */
  const res = [];
  if (text.includes("__main__")) res.push(/if\s+__name__\s*==\s*['"]__main__['"]/);
  // Found by its "@", then held to its line's start (see execAtLineStart).
  if (text.includes("@")) res.push(/@(?:[\w.]+\.)?(?:task|command|shared_task|periodic_task|group)\b/g);
  if (text.includes("require.main")) res.push(/require\.main\s*===?\s*module/);
  if (text.includes("import.meta")) res.push(/import\.meta\.url\s*===?\s*`?file:|import\.meta\.main\b/);
  for (const re of res) {
    const m = re.global ? execAtLineStart(re, text) : re.exec(text);
    if (m) return { k: "runnable", line: lineAt(m.index) };
  }
  return null;
}

/** A fixed localhost address in a front-end file with no environment or hostname switching. */
function localhostFinding(/** @type {string} */ text, /** @type {FileInfo} */ file, /** @type {(o: number) => number} */ lineAt) {
  if (!JS_FAMILY.has(file.lang ?? "") || !browserFile(file.path, text)) return null;
  const m = /['"`]https?:\/\/(?:localhost|127\.0\.0\.1|0\.0\.0\.0)(?::\d+)?/.exec(text);
  if (!m) return null;
  if (/process\.env|import\.meta\.env|location\.(?:hostname|host|origin)|window\.location|NODE_ENV|__DEV__|isDev|import\.meta\.dev|\bDEV\b|\bPROD\b/.test(text)) return null;
  return { k: "localhost", line: lineAt(m.index) };
}

// ---------------------------------------------------------------- routes and what protects them

/** Lines of a Python block: its header (to the line closing its brackets), then while indented deeper, at most 200. */
function pyBlock(/** @type {string[]} */ lines, /** @type {number} */ idx) {
  const indent = /^[ \t]*/.exec(lines[idx] ?? "")?.[0].length ?? 0;
  const j = headerEnd(lines, idx) + 1;
  const end = Math.min(lines.length, idx + 200);
  let k = j;
  for (; k < end; k++) {
    const l = lines[k];
    if (l.trim() && (/^[ \t]*/.exec(l)?.[0].length ?? 0) <= indent) break;
  }
  return lines.slice(idx, k).join("\n");
}

/** The braced body of the first function after an offset, at most 20,000 characters. */
function braceBlock(/** @type {string} */ text, /** @type {number} */ from) {
  const open = text.indexOf("{", from);
  if (open < 0 || open - from > 2000) return text.slice(from, from + 2000);
  const close = matchBracket(text, open, 20000);
  return text.slice(from, close < 0 ? open + 2000 : close + 1);
}

/** Decorator names on the lines above a 0-based line and below it down to the `def`. */
function pyDecorators(/** @type {string[]} */ lines, /** @type {number} */ idx) {
  const above = [];
  for (let j = idx - 1; j >= 0 && /^\s*@/.test(lines[j]); j--) above.push(/^\s*@([\w.]+)/.exec(lines[j])?.[1] ?? "");
  const below = [];
  let def = -1;
  for (let j = idx + 1; j < Math.min(lines.length, idx + 30); j++) {
    if (/^\s*(?:async\s+)?def\s/.test(lines[j])) {
      def = j;
      break;
    }
    const m = /^\s*@([\w.]+)/.exec(lines[j]);
    if (m) below.push(m[1]);
  }
  return { above, below, def };
}

const ROUTE_DECORATOR = /\.(?:route|get|post|put|patch|delete|api_route|websocket)$/;
const PLAIN_TYPES = new Set(["Request", "Response", "BackgroundTasks", "UploadFile", "WebSocket", "HTTPConnection", "Session", "AsyncSession", "Query", "Path", "Body", "Form", "File", "Header", "Cookie", "Optional", "List", "Dict", "Any", "Union", "Annotated"]);

/**
 * What protects one route: middleware in the route call, decorators (a login
 * decorator above a Flask route decorator is misplaced), FastAPI dependencies
 * and aliases, inline checks in the handler, signature checks, 405 answers
 * and responses marked public.
 * @param {import("./extract.mjs").Route} r
 * @param {{ text: string, lines: string[], starts: number[], x: import("./extract.mjs").Extraction, fileCache: boolean }} c
 */
function routeFinding(r, c) {
  /** @type {Finding} */
  const f = { k: "route", line: r.line, method: r.method, path: r.path, fw: r.framework };
  if (r.handler) f.handler = r.handler;
  const idx = r.line - 1;
  let body;
  /** @type {string[]} */
  const unknown = [];
  /** @param {string} name */
  const consider = (name) => {
    if (GUARD_NAME.test(name)) f.guard ??= name;
    else unknown.push(name);
  };
  for (const n of r.mw ?? []) consider(n);
  for (const n of (r.router && c.x.routers[r.router]?.mw) || []) consider(n);
  if (r.framework === "flask" || r.framework === "fastapi" || r.framework === "sanic") {
    const d = pyDecorators(c.lines, idx);
    for (const a of d.above) if (!ROUTE_DECORATOR.test(a) && GUARD_NAME.test(a) && r.framework === "flask") f.misplaced ??= a;
    for (const b of d.below) if (!ROUTE_DECORATOR.test(b)) consider(b);
    body = d.def >= 0 ? pyBlock(c.lines, d.def) : c.lines.slice(idx, idx + 40).join("\n");
    const sig = /def\s+\w+\s*\(([\s\S]*?)\)\s*(?:->[^:]*)?:/.exec(body)?.[1] ?? "";
    for (const dep of sig.matchAll(/\b(?:Depends|Security)\s*\(\s*([\w.]+)/g)) consider(dep[1]);
    const aliases = [...sig.matchAll(/\b\w+\s*:\s*([A-Z]\w*)\b(?!\s*[=\[.(])/g)].map((m) => m[1]).filter((t) => !PLAIN_TYPES.has(t));
    if (aliases.length) f.alias = [...new Set(aliases)];
  } else {
    const from = c.starts[idx] ?? 0;
    body = r.framework === "next" ? nextBody(c.text, from) : jsRouteBody(c.text, from);
  }
  if (!f.guard && INLINE_GUARD.test(body)) f.guard = "inline";
  if (unknown.length) f.mw = [...new Set(unknown)];
  if (SIGNATURE.test(body)) f.verify = true;
  if (/\b405\b/.test(body) && body.split("\n").length <= 10) f.r405 = true;
  if (c.fileCache || /cache-control['"`]?\s*[:,]\s*['"`][^'"`]*\bpublic\b|s-maxage|force-static/i.test(body)) f.publicCache = true;
  return f;
}

/** A JS route's text: its call with an inline handler, or up to 60 lines. */
function jsRouteBody(/** @type {string} */ text, /** @type {number} */ from) {
  const open = text.indexOf("(", from);
  if (open < 0 || open - from > 400) return text.slice(from, from + 400);
  const close = matchBracket(text, open, 20000);
  return text.slice(from, close < 0 ? from + 4000 : close + 1);
}

/** A Next.js handler's text: its function body. */
function nextBody(/** @type {string} */ text, /** @type {number} */ from) {
  return braceBlock(text, from);
}

/** Route findings of a file: its analysed routes and its Firebase callables. */
function routeFindings(/** @type {string} */ text, /** @type {import("./extract.mjs").Extraction} */ x) {
  /** @type {Finding[]} */
  const out = [];
  // Most files have neither: their text is not cut into lines for nothing.
  if (!x.routes.some((r) => ANALYSED.has(r.framework)) && !(x.firebase ?? []).some((fn) => !fn.wraps)) return out;
  const lines = text.split("\n");
  const starts = lineStarts(text);
  const fileCache = (text.includes("revalidate") || text.includes("dynamic")) && /^[ \t]*export\s+const\s+(?:revalidate\s*=\s*\d|dynamic\s*=\s*['"]force-static)/m.test(text);
  const c = { text, lines, starts, x, fileCache };
  for (const r of x.routes) {
    if (ANALYSED.has(r.framework)) out.push(routeFinding(r, c));
  }
  for (const fn of x.firebase ?? []) {
    if (fn.wraps) continue;
    const body = braceBlock(text, starts[fn.line - 1] ?? 0);
    /** @type {Finding} */
    const f = { k: "route", line: fn.line, method: fn.kind === "call" ? "CALL" : "ANY", path: "/" + fn.name, fw: "firebase", handler: fn.name };
    if (/request\.auth|context\.auth|enforceAppCheck\s*:\s*true|request\.app\b|context\.app\b/.test(body) || INLINE_GUARD.test(body)) f.guard = "auth";
    if (SIGNATURE.test(body)) f.verify = true;
    out.push(f);
  }
  return out;
}

/** App-wide guards: `use(auth)` before routes, Fastify hooks, Flask before-request hooks, FastAPI app dependencies, a Next.js middleware. */
function globalGuards(/** @type {string} */ text, /** @type {FileInfo} */ file, /** @type {import("./extract.mjs").Extraction} */ x, /** @type {(o: number) => number} */ lineAt) {
  /** @type {Finding[]} */
  const out = [];
  const appLike = (/** @type {string} */ r) => /^(?:app|server|fastify|api)$/.test(r);
  const use = /\.\s*(use|addHook)\s*\(/g;
  // A text without either word has no such call (most files: the pattern, led by a ".", stops at each one).
  for (let m0 = text.includes("use") || text.includes("addHook") ? use.exec(text) : null; m0; m0 = use.exec(text)) {
    const recv = receiverBefore(text, m0.index);
    if (!recv) continue;
    const m = [m0[0], recv, m0[1]];
    const { args } = callArgs(text, use.lastIndex - 1);
    const lit = /^(['"`])([^'"`]*)\1$/.exec(args[0] ?? "");
    const rest = lit ? args.slice(1) : args;
    const names = rest.map((a) => /^(?:await\s+)?([A-Za-z_$][\w$.]*)/.exec(a)?.[1] ?? "").filter(Boolean);
    const guard = names.find((n) => GUARD_NAME.test(n) && !/(?:Router|Routes|routes|router)$/.test(n));
    if (!guard) continue;
    out.push({ k: "global-guard", line: lineAt(m0.index), by: guard, router: m[1], prefix: lit && m[2] === "use" ? lit[2] : "", appWide: appLike(m[1]) });
  }
  if (file.lang === "python") {
    // Few files have a hook: the others are not cut into lines.
    const hooked = text.includes(".before_");
    const lines = hooked ? text.split("\n") : [];
    const hook = /^[ \t]*@(\w+)\.before_(?:app_)?request\b/gm;
    for (let m = hooked ? hook.exec(text) : null; m; m = hook.exec(text)) {
      const idx = lineAt(m.index) - 1;
      const d = pyDecorators(lines, idx);
      const body = d.def >= 0 ? pyBlock(lines, d.def) : "";
      const name = /def\s+(\w+)/.exec(body)?.[1] ?? "";
      if (GUARD_NAME.test(name) || INLINE_GUARD.test(body) || /login|token|session|401|403/.test(body)) {
        out.push({ k: "global-guard", line: idx + 1, by: name || "before_request", router: m[1], prefix: "", appWide: m[1] === "app" });
      }
    }
    for (const [name, def] of Object.entries(x.routers)) {
      const guard = def.mw.find((n) => GUARD_NAME.test(n));
      // Looked for only beside a guard: most routers have none.
      const decl = guard ? new RegExp("^[ \\t]*" + name + "[ \\t]*=[ \\t]*(?:[\\w.]+\\.)?FastAPI\\b", "m").exec(text) : null;
      if (guard && decl) out.push({ k: "global-guard", line: lineAt(decl.index), by: guard, router: name, prefix: "", appWide: true });
    }
    const mw = /\b(\w+)\.add_middleware\s*\(\s*([\w.]+)/g;
    for (let m = text.includes("add_middleware") ? mw.exec(text) : null; m; m = mw.exec(text)) {
      if (GUARD_NAME.test(m[2]) && !/cors|gzip|session/i.test(m[2])) out.push({ k: "global-guard", line: lineAt(m.index), by: m[2], router: m[1], prefix: "", appWide: true });
    }
  }
  if (/(?:^|\/)(?:src\/)?middleware\.[jt]s$/.test(file.path) && /auth|session|token|clerk|jwt|login|signin|sign-in|cookies\.get/i.test(text)) {
    const matcher = /\bmatcher\s*:\s*(\[[^\]]*\]|['"`][^'"`]*['"`])/.exec(text);
    const list = matcher ? [...matcher[1].matchAll(/['"`]([^'"`]*)['"`]/g)].map((s) => s[1]) : [];
    out.push({ k: "global-guard", line: 1, by: "middleware", next: true, matcher: list, prefix: "", appWide: true });
  }
  return out;
}

/** What /HTTPException|OAuth2PasswordBearer|HTTPBearer|APIKeyHeader|verify_token|jwt\.decode|decode_token|Unauthori[sz]ed|credentials_exception/ finds, as words searched one by one (several times faster). */
const DEPENDENCY_WORDS = ["HTTPException", "OAuth2PasswordBearer", "HTTPBearer", "APIKeyHeader", "verify_token", "jwt.decode", "decode_token", "Unauthorized",
  "Unauthorised", "credentials_exception"];

/** Guard definitions (decorators and middleware that check the caller), dependency aliases and functions, and signature-verifying helpers. */
function definitionFindings(/** @type {string} */ text, /** @type {FileInfo} */ file, /** @type {(o: number) => number} */ lineAt) {
  /** @type {Finding[]} */
  const out = [];
  const signed = SIGNATURE.test(text);
  if (file.lang === "python") {
    const wraps = text.includes("wraps") && /\bwraps\b/.test(text);
    const deps = DEPENDENCY_WORDS.some((w) => text.includes(w));
    if (!wraps && !deps && !signed && !text.includes("Annotated")) return out;
    const lines = text.split("\n");
    const def = /^([ \t]*)(?:async[ \t]+)?def[ \t]+(\w+)[ \t]*\(([^)]*)\)?/gm;
    for (let m = wraps || deps || signed ? def.exec(text) : null; m; m = def.exec(text)) {
      const idx = lineAt(m.index) - 1;
      const body = pyBlock(lines, idx);
      const param = (m[3] ?? "").split(",")[0].trim();
      if (/^(?:f|fn|func|function|view|view_func|handler|wrapped|route|endpoint)$/.test(param) && /wraps/.test(body) &&
        (INLINE_GUARD.test(body) || /redirect\(|login|40[13]/.test(body))) {
        out.push({ k: "guard-def", line: idx + 1, name: m[2] });
      }
      if (m[1] === "" && /HTTPException\(\s*(?:status_code\s*=\s*)?(?:40[13]|status\.HTTP_40[13])|OAuth2PasswordBearer|HTTPBearer|APIKeyHeader|verify_token|jwt\.decode|decode_token|raise\s+\w*Unauthori[sz]ed|credentials_exception/.test(body)) {
        out.push({ k: "py-dep-fn", line: idx + 1, name: m[2] });
      }
      if (SIGNATURE.test(body) && REJECTS.test(body)) out.push({ k: "py-verified-helper", line: idx + 1, name: m[2] });
    }
    const alias = /^[ \t]*(?:type[ \t]+)?(\w+)[ \t]*(?::[ \t]*TypeAlias[ \t]*)?=[ \t]*Annotated\[[^\n]{0,300}?(?:Depends|Security)\(\s*([\w.]+)/gm;
    for (let m = alias.exec(text); m; m = alias.exec(text)) out.push({ k: "py-alias", line: lineAt(m.index), name: m[1], dep: m[2] });
    return out;
  }
  if (!signed && !/\bnext\b|\b(?:ctx|c)\s*[,)]/.test(text)) return out;
  const fn = /(?:function\s+([A-Za-z_$][\w$]*)\s*\(([^)]*)\)|(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=\n]*)?=\s*(?:async\s*)?(?:function\s*)?\(([^)]*)\)\s*(?::[^=\n{]*)?(?:=>)?)/g;
  for (let m = fn.exec(text); m; m = fn.exec(text)) {
    const name = m[1] ?? m[3];
    const params = m[2] ?? m[4] ?? "";
    const middleware = /\bnext\b|^\s*(?:ctx|c)\b/.test(params) && /\b(?:req|request|ctx|c)\b/.test(params);
    if (!middleware && !signed) continue;
    const body = braceBlock(text, fn.lastIndex);
    if (middleware && (INLINE_GUARD.test(body) || /40[13]/.test(body))) out.push({ k: "guard-def", line: lineAt(m.index), name });
    if (signed && SIGNATURE.test(body) && REJECTS.test(body)) out.push({ k: "py-verified-helper", line: lineAt(m.index), name });
  }
  return out;
}

/**
 * The raw health findings of one file: secrets for every read file; for live
 * code files also public-environment variables, Stripe event handling
 * without a signature check, allow-all CORS, SQL migrations, Supabase use,
 * routes with what protects them, app-wide guards, guard definitions,
 * dependency aliases and functions, verified helpers, files that run by
 * themselves and fixed localhost addresses.
 * @param {string} source
 * @param {FileInfo} file
 * @returns {Finding[]}
 */
export function findIssues(source, file) {
  const findings = findSecrets(source, file);
  const lang = file.lang ?? "";
  if (file.category !== "code" || !isLive(file.path)) return findings;
  const text = file.blanked ?? blankComments(source, lang);
  const starts = (file.blanked !== undefined && file.starts) || lineStarts(text);
  const lineAt = (/** @type {number} */ o) => lineOf(starts, o);
  if (lang === "sql") return findings.concat(sqlFindings(text, lineAt));
  findings.push(...publicEnvFindings(text, file, lineAt));
  const stripe = stripeFinding(text, lineAt);
  if (stripe) findings.push(stripe);
  findings.push(...corsFindings(text, file, lineAt));
  const supa = text.includes("supabase") ? /@supabase\/|from\s+supabase\s+import|import\s+supabase\b|supabase\.(?:from|auth|storage)\b/.exec(text) : null;
  if (supa) findings.push({ k: "uses-supabase", line: lineAt(supa.index) });
  if (JS_FAMILY.has(lang) || lang === "python") {
    const x = file.x ?? extract(source, lang, file.path, text, starts);
    findings.push(...routeFindings(text, x), ...globalGuards(text, file, x, lineAt), ...definitionFindings(text, file, lineAt));
  }
  const run = runnableFinding(source, text, lineAt);
  if (run) findings.push(run);
  const local = localhostFinding(text, file, lineAt);
  if (local) findings.push(local);
  return findings;
}

// ---------------------------------------------------------------- building the issues

/**
 * @typedef {{ file: string, line: number }} Location
 * @typedef {{ id: string, kind: string, severity: "high" | "medium" | "low", title: string, detail: string,
 *   items: string[], notes: Record<string, string>, locations: Location[], fix: string, change?: string }} Issue
 * @typedef {{ summary: { high: number, medium: number, low: number }, issues: Issue[], dismissed?: any[], review?: boolean }} Health
 */

export const MAX_ISSUES = 40;
export const MAX_ITEMS = 24;
const SEVERITY_RANK = { high: 0, medium: 1, low: 2 };
const FAMILY_RANK = ["secret", "public-env-secret", "database-rules", "stripe-webhook", "env-file", "unprotected-endpoint", "cors", "large-file", "hardcoded-url", "unused-file"];
const SKIP_KINDS = new Set(["test", "script", "infra", "config", "worker", "external"]);
const USED_LANGS = new Set(["typescript", "javascript", "python", "vue", "svelte", "astro"]);
const CREDENTIAL_FILE = /(?:^|\/)(?:[^/]+\.(?:pem|key|p12|pfx|jks|keystore)|id_(?:rsa|dsa|ecdsa|ed25519)|[^/]*service[-_]?account[^/]*\.json|[^/]*credentials[^/]*\.json|[^/]*firebase-adminsdk[^/]*\.json|client_secret[^/]*\.json|[^/]*-key\.json)$/i;
const PT_MONTHS = ["janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto", "setembro", "outubro", "novembro", "dezembro"];
const EN_MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];
const SECRETS_HEADER = /** @type {Pair} */ ([
  "Correção de segurança: segredos escritos no código. Não imprima, ecoe nem repita nenhum valor secreto nas suas respostas, commits ou logs. Responda em português do Brasil.",
  "Security fix: hard-coded secrets. Do not print, echo or repeat any secret value in your replies, commits or logs. Answer in English.",
]);
const CLOSING = /** @type {Pair} */ ([
  "Não imprima nem repita nenhum valor secreto. Responda em português do Brasil.",
  "Do not print or repeat any secret value. Answer in English.",
]);

/** A date in the long form of the map language. */
export function longDate(/** @type {number} */ y, /** @type {number} */ m, /** @type {number} */ d, /** @type {string} */ lang) {
  return lang === "en" ? EN_MONTHS[m - 1] + " " + d + ", " + y : d + " de " + PT_MONTHS[m - 1] + " de " + y;
}

/**
 * What the issue builders share: the language, indexes of the scan and the
 * graph, and a bounded reader of the codebase's files.
 * @param {{ graph?: any, scan?: any, arch?: any, root?: string, lang?: string }} input
 */
function context(input) {
  const lang = input.lang === "en" ? "en" : "pt-BR";
  const scan = input.scan ?? {};
  const graph = input.graph ?? {};
  /** @type {Map<string, any>} */
  const scanFiles = new Map((scan.files ?? []).map((/** @type {any} */ f) => [f.path, f]));
  /** @type {Map<string, any>} */
  const graphFiles = new Map((graph.files ?? []).map((/** @type {any} */ f) => [f.p, f]));
  /** @type {Map<string, any>} */
  const nodes = new Map((graph.nodes ?? []).map((/** @type {any} */ n) => [n.id, n]));
  /** @type {Map<string, number[]>} */
  const routeIndex = new Map();
  (graph.routes ?? []).forEach((/** @type {any} */ r, /** @type {number} */ i) => {
    const k = r.f + ":" + r.l;
    const list = routeIndex.get(k);
    if (list) list.push(i);
    else routeIndex.set(k, [i]);
  });
  const root = input.root ?? ".";
  /** @type {Map<string, string[]> | null} */
  let importMap = null;
  return {
    lang, graph, scan, arch: input.arch ?? {}, root, scanFiles, graphFiles, nodes, routeIndex,
    t: (/** @type {string} */ pt, /** @type {string} */ en) => (lang === "en" ? en : pt),
    pick: (/** @type {Pair} */ p) => (lang === "en" ? p[1] : p[0]),
    nodeOf: (/** @type {string} */ p) => graphFiles.get(p)?.n ?? null,
    kindOf: (/** @type {string} */ p) => nodes.get(graphFiles.get(p)?.n)?.kind ?? null,
    nameOf: (/** @type {string} */ p) => graphFiles.get(p)?.name ?? posix.basename(p),
    repoOf: (/** @type {string} */ p) => scanFiles.get(p)?.repo ?? graphFiles.get(p)?.r ?? null,
    read: (/** @type {string} */ p, /** @type {number} */ limit) => readHead(root, p, limit),
    /** The files each file imports, built once. @returns {Map<string, string[]>} */
    importsOf: () => {
      if (!importMap) {
        importMap = new Map();
        for (const e of scan.edges ?? []) {
          const list = importMap.get(e.from);
          if (list) list.push(e.to);
          else importMap.set(e.from, [e.to]);
        }
      }
      return importMap;
    },
    /** @param {string} k */
    findings: (k) => {
      /** @type {(Finding & { file: string })[]} */
      const out = [];
      for (const f of scan.files ?? []) for (const i of f.issues ?? []) if (i.k === k) out.push({ ...i, file: f.path });
      return out;
    },
  };
}
/** @typedef {ReturnType<typeof context>} Ctx */

/**
 * The first `limit` bytes of a file as text; unreadable files read as empty,
 * and so does one reached through a link that leads out of the project, as
 * the scan reads the project's files: what a link a cloned project holds
 * leads to, anywhere, is no file of the project.
 */
function readHead(/** @type {string} */ root, /** @type {string} */ rel, /** @type {number} */ limit) {
  try {
    return readFileBeneath(root, rel, limit, { cut: true }).toString("utf8");
  } catch {
    return "";
  }
}

/** An issue with its items capped. */
function makeIssue(/** @type {Issue} */ i) {
  return { ...i, items: [...new Set(i.items)].slice(0, MAX_ITEMS) };
}

/** The request text: header, every location, numbered steps, and the closing rule. */
function fixText(/** @type {Ctx} */ c, /** @type {Pair} */ header, /** @type {{ file: string, line: number, what: string }[]} */ locs, /** @type {Pair[]} */ steps, closing = true) {
  const lines = [c.pick(header), "", c.t("Locais:", "Locations:")];
  for (const l of locs) lines.push("- " + l.file + ":" + l.line + ": " + l.what);
  lines.push("", c.t("Passos:", "Steps:"));
  steps.forEach((s, i) => lines.push(i + 1 + ". " + c.pick(s)));
  if (closing) lines.push("", c.pick(CLOSING));
  return lines.join("\n");
}

// ---------------------------------------------------------------- secrets and settings files

const SECRET_STEPS = /** @type {Pair[]} */ ([
  ["Mova cada valor para uma variável de ambiente lida com a chamada da própria linguagem (process.env, os.environ, os.Getenv…) e falhe com uma mensagem clara quando ela estiver faltando.",
    "Move each value into an environment variable read with the language's own call (process.env, os.environ, os.Getenv…) and fail with a clear message when it is missing."],
  ["Liste a variável em .env.example com o valor vazio e mantenha o .env no .gitignore.",
    "List the variable in .env.example with an empty value and keep .env in .gitignore."],
  ["Se o valor é usado no navegador, mova esse uso para o servidor.", "If the value is used in the browser, move that use to the server."],
  ["Tire arquivos de credenciais do git e carregue-os de um caminho dado por uma variável de ambiente.",
    "Remove credential files from git and load them from a path given by an environment variable."],
  ["No fim, me dê uma lista de verificação, só com os nomes, das chaves que preciso trocar.",
    "At the end, give me a checklist, names only, of the keys I need to rotate."],
]);

/** Credential files whose first 64 KiB hold an unprotected private key or a client secret. */
function credentialFiles(/** @type {Ctx} */ c, /** @type {Map<string, any[]>} */ perFile) {
  for (const f of c.scan.files ?? []) {
    if (!CREDENTIAL_FILE.test(f.path) || !isLive(f.path) || perFile.has(f.path)) continue;
    const text = c.read(f.path, 64 * 1024);
    if (!text) continue;
    const key = findSecrets(text, { path: f.path, category: "config", lang: "json" }).find((h) => h.what[1] === "private key");
    const secret = /"client_secret"\s*:\s*"([^"]{8,})"/.exec(text);
    if (key) perFile.set(f.path, [{ ...key, file: f.path }]);
    else if (secret && !isPlaceholder(secret[1])) {
      const line = text.slice(0, secret.index).split("\n").length;
      perFile.set(f.path, [{ k: "secret", line, sev: "high", what: ["segredo de cliente OAuth", "OAuth client secret"], hint: hintFor(secret[1], false), file: f.path }]);
    }
  }
}

/** One issue per file for the 8 files with most findings, the rest in one issue. */
function secretIssues(/** @type {Ctx} */ c) {
  /** @type {Map<string, any[]>} */
  const perFile = new Map();
  for (const f of c.findings("secret")) {
    if (isSettingsFile(f.file)) continue;
    const list = perFile.get(f.file);
    if (list) list.push(f);
    else perFile.set(f.file, [f]);
  }
  credentialFiles(c, perFile);
  const files = [...perFile.entries()].sort((a, b) => b[1].length - a[1].length || (a[0] < b[0] ? -1 : 1));
  /** @type {Issue[]} */
  const issues = files.slice(0, 8).map(([file, list]) => secretIssue(c, "secret:" + file, [[file, list]], posix.basename(file), null));
  const rest = files.slice(8);
  if (rest.length) issues.push(secretIssue(c, "secret:others", rest, null, rest.length));
  return issues;
}

/** @param {Ctx} c @param {string} id @param {[string, any[]][]} group @param {string | null} name @param {number | null} more */
function secretIssue(c, id, group, name, more) {
  const all = group.flatMap(([, l]) => l);
  const n = all.length;
  const where = name ?? c.t("mais " + more + " arquivos", more + " more files");
  const title = n === 1 && name
    ? c.t("Uma chave secreta está escrita em " + where, "A secret key is written into " + where)
    : c.t(n + " senhas ou chaves estão escritas em " + where, n + " passwords or keys are written into " + where);
  /** @type {Record<string, string>} */
  const notes = {};
  for (const [file, list] of group) {
    notes["f:" + file] = list.map((h) => c.t("linha ", "line ") + h.line + ": " + c.pick(h.what) + " (" + c.pick(h.hint) + ")").join("; ");
  }
  const locs = all.map((h) => ({ file: h.file, line: h.line, what: c.pick(h.what) + " (" + c.pick(h.hint) + ")" }));
  return makeIssue({
    id, kind: "secret", severity: all.some((h) => h.sev === "high") ? "high" : "medium", title,
    detail: c.t("Quem tiver acesso ao código (ou a uma cópia dele) pode usar essas chaves como se fosse você. Elas devem ficar em variáveis de ambiente, fora do código, e as que já vazaram precisam ser trocadas.",
      "Anyone with access to the code (or a copy of it) can use these keys as if they were you. They belong in environment variables, outside the code, and the ones already exposed need to be rotated."),
    items: group.map(([file]) => "f:" + file), notes, locations: all.map((h) => ({ file: h.file, line: h.line })),
    fix: fixText(c, SECRETS_HEADER, locs, SECRET_STEPS, false),
  });
}

/** Whether git tracks a path of a repository. */
function tracked(/** @type {Ctx} */ c, /** @type {string} */ file, /** @type {string} */ repo) {
  const repoAbs = path.join(c.root, repo === "." ? "" : repo);
  const rel = repo === "." ? file : file.slice(repo.length + 1);
  // The path as a name: "[id]" or "*" in it would match other files.
  return git(["ls-files", "--error-unmatch", "--", ":(literal)" + rel], repoAbs) !== null;
}

/** Settings files in a repository that hold a credential: saved in git (high) or not hidden from it (medium). */
function envFileIssues(/** @type {Ctx} */ c) {
  /** @type {Issue[]} */
  const issues = [];
  for (const f of c.scan.files ?? []) {
    if (!isSettingsFile(f.path) || !f.repo) continue;
    const hits = (f.issues ?? []).filter((/** @type {Finding} */ i) => i.k === "secret");
    if (!hits.length) continue;
    const inGit = tracked(c, f.path, f.repo);
    const title = inGit
      ? c.t("Seu arquivo de configurações privadas está salvo no git", "Your private settings file is saved in git")
      : c.t("Seu arquivo de configurações privadas não está escondido do git", "Your private settings file isn’t hidden from git");
    const locs = hits.map((/** @type {any} */ h) => ({ file: f.path, line: h.line, what: c.pick(h.what) + " (" + c.pick(h.hint) + ")" }));
    issues.push(makeIssue({
      id: "env-file:" + f.path, kind: "env-file", severity: inGit ? "high" : "medium", title,
      detail: inGit
        ? c.t("Este arquivo guarda senhas ou chaves e foi enviado ao git: qualquer pessoa com acesso ao repositório consegue lê-las, inclusive no histórico.",
          "This file holds passwords or keys and was committed to git: anyone with access to the repository can read them, history included.")
        : c.t("Este arquivo guarda senhas ou chaves e o git ainda não o ignora: o próximo commit pode enviá-lo junto.",
          "This file holds passwords or keys and git doesn’t ignore it yet: the next commit may include it."),
      items: ["f:" + f.path], notes: { ["f:" + f.path]: locs.map((/** @type {any} */ l) => c.t("linha ", "line ") + l.line + ": " + l.what).join("; ") },
      locations: hits.map((/** @type {any} */ h) => ({ file: f.path, line: h.line })),
      fix: fixText(c, ["Correção de segurança: arquivo de configurações privadas exposto ao git.", "Security fix: private settings file exposed to git."], locs, [
        ["Adicione o arquivo ao .gitignore" + (inGit ? " e tire-o do git com git rm --cached, mantendo-o no disco." : "."),
          "Add the file to .gitignore" + (inGit ? " and remove it from git with git rm --cached, keeping it on disk." : ".")],
        ["Crie um .env.example com os mesmos nomes e valores vazios.", "Create a .env.example with the same names and empty values."],
        ["Me dê uma lista, só com os nomes, das chaves que preciso trocar.", "Give me a list, names only, of the keys I need to rotate."],
      ]),
    }));
  }
  return issues;
}

/** Leaky public variables read in live code or set in live settings files (a protected value alone does not count). */
function publicEnvIssues(/** @type {Ctx} */ c) {
  /** @type {Map<string, { browser: boolean, locs: Location[] }>} */
  const names = new Map();
  const add = (/** @type {string} */ name, /** @type {boolean} */ browser, /** @type {Location} */ loc) => {
    const e = names.get(name) ?? { browser: false, locs: [] };
    e.browser ||= browser || BROWSER_ONLY_PREFIX.test(name);
    e.locs.push(loc);
    names.set(name, e);
  };
  for (const f of c.findings("public-env")) if (isLive(f.file)) add(f.name, Boolean(f.browser), { file: f.file, line: f.line });
  for (const f of c.scan.files ?? []) {
    if (!isSettingsFile(f.path) || !isLive(f.path)) continue;
    c.read(f.path, 256 * 1024).split("\n").forEach((l, i) => {
      const m = /^\s*(?:export\s+)?([A-Z][A-Z0-9_]*)\s*=\s*['"]?([^'"#\s]*)/.exec(l);
      if (m && m[2] && leakyPublicVar(m[1]) && !isPlaceholder(m[2]) && !protectedValue(m[2], m[1])) add(m[1], false, { file: f.path, line: i + 1 });
    });
  }
  if (!names.size) return [];
  const list = [...names.entries()];
  const locs = list.flatMap(([name, e]) => e.locs.map((l) => ({ ...l, what: name })));
  /** @type {Record<string, string>} */
  const notes = {};
  for (const l of locs) notes["f:" + l.file] = (notes["f:" + l.file] ? notes["f:" + l.file] + ", " : "") + l.what;
  return [makeIssue({
    id: "public-env", kind: "public-env-secret", severity: list.some(([, e]) => e.browser) ? "high" : "medium",
    title: list.length === 1
      ? c.t(list[0][0] + " é enviada ao navegador de cada visitante", list[0][0] + " is sent to every visitor’s browser")
      : c.t(list.length + " chaves secretas são enviadas ao navegador de cada visitante", list.length + " secret keys are sent to every visitor’s browser"),
    detail: c.t("Variáveis com prefixo público entram no código que o navegador baixa, e qualquer visitante pode lê-las. Chaves secretas precisam ficar só no servidor.",
      "Variables with a public prefix are built into the code the browser downloads, where any visitor can read them. Secret keys must stay on the server."),
    items: locs.map((l) => "f:" + l.file), notes, locations: locs.map(({ file, line }) => ({ file, line })),
    fix: fixText(c, ["Correção de segurança: chaves secretas enviadas ao navegador.", "Security fix: secret keys sent to the browser."], locs, [
      ["Renomeie cada variável sem o prefixo público e leia-a só no código do servidor.", "Rename each variable without the public prefix and read it only in server code."],
      ["Mova as chamadas que usam a chave para uma rota do servidor que o navegador chama.", "Move the calls that use the key into a server route that the browser calls."],
      ["Me dê uma lista, só com os nomes, das chaves que preciso trocar.", "Give me a list, names only, of the keys I need to rotate."],
    ]),
  })];
}

// ---------------------------------------------------------------- databases

/** Supabase migrations replayed in path order: public tables without row-level security, and open policies. */
function supabaseIssues(/** @type {Ctx} */ c) {
  /** @type {Issue[]} */
  const issues = [];
  /** @type {Map<string, any[]>} */
  const byRepo = new Map();
  for (const f of c.scan.files ?? []) {
    const key = f.repo ?? ".";
    const list = byRepo.get(key);
    if (list) list.push(f);
    else byRepo.set(key, [f]);
  }
  for (const [repo, files] of byRepo) {
    const uses = files.some((f) => (f.issues ?? []).some((/** @type {Finding} */ i) => i.k === "uses-supabase") || /(?:^|\/)supabase\//.test(f.path));
    if (!uses) continue;
    /** @type {Map<string, { rls: boolean, file: string, line: number }>} */
    const tables = new Map();
    /** @type {{ table: string, file: string, line: number, cmd: string }[]} */
    const policies = [];
    const migrations = files.filter((f) => f.lang === "sql" && isLive(f.path)).sort((a, b) => (a.path < b.path ? -1 : 1));
    for (const f of migrations) {
      for (const i of [...(f.issues ?? [])].sort((a, b) => a.line - b.line)) replay(tables, policies, i, f.path);
    }
    const open = [...tables.entries()].filter(([, t]) => !t.rls);
    if (open.length) issues.push(rlsIssue(c, repo, open));
    const loose = policies.filter((p) => tables.get(p.table)?.rls);
    if (loose.length) issues.push(policyIssue(c, repo, loose));
  }
  return issues;
}

/** @param {Map<string, { rls: boolean, file: string, line: number }>} tables @param {any[]} policies @param {Finding} i @param {string} file */
function replay(tables, policies, i, file) {
  if (i.k === "sql-table" && !tables.has(i.table)) tables.set(i.table, { rls: false, file, line: i.line });
  else if (i.k === "sql-rls") {
    const t = tables.get(i.table);
    if (t) t.rls = Boolean(i.on);
  } else if (i.k === "sql-rename") {
    const t = tables.get(i.table);
    if (t) {
      tables.delete(i.table);
      tables.set(i.to, t);
    }
    for (const p of policies) if (p.table === i.table) p.table = i.to;
  } else if (i.k === "sql-drop") tables.delete(i.table);
  else if (i.k === "sql-open-policy") policies.push({ table: i.table, file, line: i.line, cmd: i.cmd });
}

/** @param {Ctx} c @param {string} repo @param {[string, { file: string, line: number }][]} open */
function rlsIssue(c, repo, open) {
  const locs = open.map(([t, v]) => ({ file: v.file, line: v.line, what: c.t("tabela ", "table ") + t }));
  return makeIssue({
    id: "rls:" + repo, kind: "database-rules", severity: "high",
    title: open.length === 1
      ? c.t("Qualquer pessoa pode ler e alterar sua tabela " + open[0][0], "Anyone can read and change your " + open[0][0] + " table")
      : c.t("Qualquer pessoa pode ler e alterar " + open.length + " tabelas do seu banco de dados", "Anyone can read and change " + open.length + " of your database tables"),
    detail: c.t("No Supabase, uma tabela sem segurança por linha (RLS) pode ser lida e alterada por qualquer pessoa que tenha a chave pública do app, que vai para o navegador.",
      "In Supabase, a table without row-level security (RLS) can be read and changed by anyone who has the app’s public key, which ships to the browser."),
    items: locs.map((l) => "f:" + l.file), notes: Object.fromEntries(locs.map((l) => ["f:" + l.file, l.what])),
    locations: locs.map(({ file, line }) => ({ file, line })),
    fix: fixText(c, ["Correção de segurança: tabelas do banco sem segurança por linha (RLS).", "Security fix: database tables without row-level security."], locs, [
      ["Crie uma nova migração que ative a segurança por linha (enable row level security) em cada tabela listada.", "Write a new migration that enables row level security on every table listed."],
      ["Adicione políticas que deixem cada usuário ler e alterar só as próprias linhas.", "Add policies that let each user read and change only their own rows."],
      ["Confira que o app continua funcionando com um usuário logado.", "Check that the app still works for a signed-in user."],
    ]),
  });
}

/** @param {Ctx} c @param {string} repo @param {{ table: string, file: string, line: number, cmd: string }[]} loose */
function policyIssue(c, repo, loose) {
  const locs = loose.map((p) => ({ file: p.file, line: p.line, what: c.t("tabela ", "table ") + p.table + " (" + p.cmd + ")" }));
  return makeIssue({
    id: "open-policy:" + repo, kind: "database-rules", severity: "medium",
    title: loose.length === 1
      ? c.t("Uma regra do banco deixa qualquer pessoa alterar sua tabela " + loose[0].table, "A database rule lets anyone change your " + loose[0].table + " table")
      : c.t(loose.length + " regras do banco deixam qualquer pessoa alterar seus dados", loose.length + " database rules let anyone change your data"),
    detail: c.t("Uma política com using (true) ou with check (true) para anon ou public deixa qualquer visitante gravar na tabela, mesmo com a segurança por linha ativada.",
      "A policy with using (true) or with check (true) for anon or public lets any visitor write to the table, even with row-level security on."),
    items: locs.map((l) => "f:" + l.file), notes: Object.fromEntries(locs.map((l) => ["f:" + l.file, l.what])),
    locations: locs.map(({ file, line }) => ({ file, line })),
    fix: fixText(c, ["Correção de segurança: regras do banco que deixam qualquer pessoa alterar dados.", "Security fix: database rules that let anyone change data."], locs, [
      ["Troque cada política listada por uma que confira o usuário (por exemplo auth.uid() = user_id).", "Replace each policy listed with one that checks the user (for example auth.uid() = user_id)."],
      ["Faça a mudança numa nova migração.", "Make the change in a new migration."],
    ]),
  });
}

/** @typedef {{ sev: "high" | "medium", kind: string, service: string, date?: string, line: number }} RuleHit */

const RULE_KIND_ORDER = ["test-open", "open-writes", "reads", "deeper-writes", "expired"];

/** Findings of Firestore or Storage rules: open allows, test mode, whole-database coverage. */
function securityRulesHits(/** @type {string} */ text, /** @type {string} */ file, /** @type {string} */ lang, now = Date.now()) {
  const service = /service\s+firebase\.storage/.test(text) || /storage/i.test(posix.basename(file)) ? "Storage" : "Firestore";
  const starts = lineStarts(text);
  const pathAt = enclosingPaths(ruleMatches(text));
  /** @type {RuleHit[]} */
  const hits = [];
  for (const { at, ops, cond } of allowRules(text)) {
    const full = pathAt(at);
    const effective = full.replace(/^\/databases\/\{[^}]*\}\/documents/, "").replace(/^\/b\/\{[^}]*\}\/o/, "");
    const whole = effective === "" || effective === "/" || /^\/\{[^}]*=\*\*\}$/.test(effective);
    const writes = ops.some((o) => ["write", "create", "update", "delete"].includes(o));
    const moreThanCreate = ops.some((o) => ["write", "update", "delete"].includes(o));
    const reads = ops.some((o) => ["read", "get", "list"].includes(o));
    const line = lineOf(starts, at);
    const test = cond ? /request\.time\s*<\s*timestamp\.date\(\s*(\d{4})\s*,\s*(\d{1,2})\s*,\s*(\d{1,2})\s*\)/.exec(cond) : null;
    if (test) {
      const [y, mo, d] = [Number(test[1]), Number(test[2]), Number(test[3])];
      const date = longDate(y, mo, d, lang);
      if (Date.UTC(y, mo - 1, d) > now) {
        if (writes) hits.push({ sev: "high", kind: "test-open", service, date, line });
        else if (reads && whole) hits.push({ sev: "medium", kind: "reads", service, line });
      } else hits.push({ sev: "medium", kind: "expired", service, date, line });
      continue;
    }
    if (cond !== null && !/^true$/.test(cond)) continue;
    if (writes && (whole || moreThanCreate)) hits.push({ sev: "high", kind: "open-writes", service, line });
    else if (writes) hits.push({ sev: "medium", kind: "deeper-writes", service, line });
    else if (reads && whole) hits.push({ sev: "medium", kind: "reads", service, line });
  }
  return hits;
}

/**
 * The `match /path {` blocks of a rules file, each with the offsets of its
 * braces (an unclosed one runs to the end). Read by hand, not by one pattern
 * with a path and blanks that may both take the same blanks: tried at every
 * start, that costs the square of a long line's size.
 * @param {string} text
 */
function ruleMatches(text) {
  /** @type {{ path: string, from: number }[]} */
  const found = [];
  const head = /\bmatch\s+\//g;
  const blanks = /\s*/y;
  // Where the path of a head ends (its "{" or its line's end) and the brace
  // it leads to: many heads on one line share them.
  let stop = -1;
  let open = -1;
  for (let m = head.exec(text); m; m = head.exec(text)) {
    const path = head.lastIndex - 1;
    if (path > stop) {
      const brace = text.indexOf("{", path);
      const line = text.indexOf("\n", path);
      stop = line >= 0 && (brace < 0 || line < brace) ? line : brace < 0 ? text.length : brace;
      blanks.lastIndex = stop;
      open = text[stop] === "{" ? stop : blanks.exec(text) && text[blanks.lastIndex] === "{" ? blanks.lastIndex : -1;
    }
    if (open < 0) {
      head.lastIndex = m.index + 1;
      continue;
    }
    found.push({ path: text.slice(path, stop).trim(), from: open });
    head.lastIndex = open + 1;
  }
  /** @type {Map<number, number>} */
  const closes = new Map();
  for (let i = found.length - 1; i >= 0; i--) closes.set(found[i].from, matchBracket(text, found[i].from, 200000, closes));
  return found.map(({ path, from }) => {
    const close = /** @type {number} */ (closes.get(from));
    return { path, from, to: close < 0 ? text.length : close };
  });
}

/**
 * For offsets asked in increasing order, the paths of the blocks around each
 * one joined in text order. The blocks open at an offset and the joined paths
 * of those before are kept, so that an answer costs what changed since the
 * last one, not a pass over every block (a file of thousands of nested
 * blocks and rules made that the square of its size).
 * @param {{ path: string, from: number, to: number }[]} matches in text order
 */
function enclosingPaths(matches) {
  const entries = matches.map(({ path, to }) => ({ path, to, gone: false, slot: -1 }));
  const byEnd = [...entries].sort((a, b) => a.to - b.to);
  /** @type {typeof entries} */
  const open = [];
  /** @type {string[]} */
  const joined = [];
  let started = 0;
  let ended = 0;
  let stale = 0;
  return (/** @type {number} */ at) => {
    for (; started < matches.length && matches[started].from < at; started++) {
      entries[started].slot = open.length;
      open.push(entries[started]);
    }
    for (; ended < byEnd.length && byEnd[ended].to <= at; ended++) {
      byEnd[ended].gone = true;
      stale = Math.min(stale, byEnd[ended].slot);
    }
    let kept = stale;
    for (let i = stale; i < open.length; i++) {
      if (open[i].gone) continue;
      open[kept] = open[i];
      open[kept].slot = kept;
      joined[kept] = (kept ? joined[kept - 1] : "") + open[kept].path;
      kept++;
    }
    open.length = joined.length = stale = kept;
    return kept ? joined[kept - 1] : "";
  };
}

/**
 * The `allow ops[: if cond];` rules of a rules file: where each starts, its
 * operations and its condition (null without one). Read by hand for the
 * reason ruleMatches is; the operations and the blanks around them are one
 * run of word characters, blanks and commas, which every "allow" inside it
 * shares, as the runs after it share the first ";".
 * @param {string} text
 */
function* allowRules(text) {
  const head = /\ballow\s/g;
  const run = /[\w\s,]*/y;
  const condition = /:\s*if\s+/y;
  let runEnd = -1;
  let semicolon = -2;
  /** @type {{ end: number, cond: string | null }} */
  let tail = { end: -1, cond: null };
  for (let m = head.exec(text); m; m = head.exec(text)) {
    const from = m.index + 5;
    if (from >= runEnd) {
      run.lastIndex = from;
      run.exec(text);
      runEnd = run.lastIndex;
      tail = { end: text[runEnd] === ";" ? runEnd : -1, cond: null };
      condition.lastIndex = runEnd;
      if (condition.exec(text)) {
        if (semicolon !== -1 && semicolon < condition.lastIndex) semicolon = text.indexOf(";", condition.lastIndex);
        if (semicolon >= 0) tail = { end: semicolon, cond: text.slice(condition.lastIndex, semicolon).trim() };
      }
    }
    // The operations take at least one character past the blanks after "allow".
    const words = text.slice(from, runEnd);
    if (tail.end < 0 || (words.length < 2 && !/\S/.test(words))) {
      head.lastIndex = m.index + 1;
      continue;
    }
    yield { at: m.index, ops: words.split(/[\s,]+/).filter(Boolean), cond: tail.cond };
    head.lastIndex = tail.end + 1;
  }
}

/** Findings of Realtime Database rules: `.read` / `.write` true or in test mode, at the root or deeper. */
function realtimeRulesHits(/** @type {string} */ text, /** @type {string} */ lang, now = Date.now()) {
  const doc = parseLooseJson(text);
  /** @type {RuleHit[]} */
  const hits = [];
  const service = "Realtime Database";
  const lineOfKey = (/** @type {string} */ key) => {
    const at = text.indexOf('"' + key + '"');
    return at < 0 ? 1 : text.slice(0, at).split("\n").length;
  };
  /** @param {any} node @param {number} depth */
  const walk = (node, depth) => {
    if (!node || typeof node !== "object" || depth > 30) return;
    for (const key of [".read", ".write"]) {
      const v = node[key];
      if (v === undefined) continue;
      const s = String(v).trim();
      const test = /now\s*<\s*(\d{12,14})/.exec(s);
      if (test) {
        const when = new Date(Number(test[1]));
        const date = longDate(when.getUTCFullYear(), when.getUTCMonth() + 1, when.getUTCDate(), lang);
        if (Number(test[1]) > now) {
          if (key === ".write") hits.push({ sev: "high", kind: "test-open", service, date, line: lineOfKey(key) });
          else if (depth === 0) hits.push({ sev: "medium", kind: "reads", service, line: lineOfKey(key) });
        }
        else hits.push({ sev: "medium", kind: "expired", service, date, line: lineOfKey(key) });
      } else if (v === true || s === "true") {
        if (key === ".write") hits.push(depth === 0 ? { sev: "high", kind: "open-writes", service, line: lineOfKey(key) } : { sev: "medium", kind: "deeper-writes", service, line: lineOfKey(key) });
        else if (depth === 0) hits.push({ sev: "medium", kind: "reads", service, line: lineOfKey(key) });
      }
    }
    for (const [k, child] of Object.entries(node)) if (!k.startsWith(".")) walk(child, depth + 1);
  };
  walk(doc?.rules, 0);
  return hits;
}

/** JSON that may hold comments (Firebase accepts them in rules files). */
function parseLooseJson(/** @type {string} */ text) {
  try {
    // Comment lines are matched from a line's start over the blanks of that
    // line only: blanks that may run over many lines, tried from every line
    // start, cost the square of a file of blank lines.
    return JSON.parse(text.replace(/^[^\S\n\r\u2028\u2029]*\/\/.*$/gm, "").replace(/\/\*[\s\S]*?\*\//g, "").replace(/,(\s*[}\]])/g, "$1"));
  } catch {
    return null;
  }
}

/** Live Firebase rules files, one issue per file by its worst finding. */
function firebaseRuleIssues(/** @type {Ctx} */ c, now = Date.now()) {
  /** @type {Issue[]} */
  const issues = [];
  for (const f of c.scan.files ?? []) {
    const base = posix.basename(f.path);
    const realtime = /^database.*\.rules\.json$/.test(base);
    if ((!realtime && !base.endsWith(".rules")) || !isLive(f.path)) continue;
    const text = c.read(f.path, 256 * 1024);
    const hits = realtime ? realtimeRulesHits(text, c.lang, now) : securityRulesHits(text, f.path, c.lang, now);
    if (!hits.length) continue;
    hits.sort((a, b) => RULE_KIND_ORDER.indexOf(a.kind) - RULE_KIND_ORDER.indexOf(b.kind));
    const worst = hits[0];
    const locs = hits.map((h) => ({ file: f.path, line: h.line, what: ruleTitle(c, h) }));
    issues.push(makeIssue({
      id: "firebase-rules:" + f.path, kind: "database-rules", severity: hits.some((h) => h.sev === "high") ? "high" : "medium",
      title: ruleTitle(c, worst),
      detail: c.t("As regras do Firebase decidem quem pode ler e gravar seus dados direto do navegador. Uma regra sem condição vale para qualquer pessoa na internet.",
        "Firebase rules decide who may read and write your data straight from the browser. A rule without a condition applies to anyone on the internet."),
      items: ["f:" + f.path], notes: { ["f:" + f.path]: locs.map((l) => c.t("linha ", "line ") + l.line + ": " + l.what).join("; ") },
      locations: hits.map((h) => ({ file: f.path, line: h.line })),
      fix: fixText(c, ["Correção de segurança: regras do Firebase abertas.", "Security fix: open Firebase rules."], locs, [
        ["Troque cada regra listada por uma que exija login (request.auth != null) e, onde couber, que o dado pertença ao usuário.",
          "Replace each rule listed with one that requires sign-in (request.auth != null) and, where it fits, that the data belongs to the user."],
        ["Remova as regras de modo de teste com data.", "Remove the dated test-mode rules."],
        ["Explique como publicar as novas regras (firebase deploy --only firestore:rules, storage ou database).", "Explain how to deploy the new rules (firebase deploy --only firestore:rules, storage or database)."],
      ]),
    }));
  }
  return issues;
}

function ruleTitle(/** @type {Ctx} */ c, /** @type {RuleHit} */ h) {
  const s = h.service;
  switch (h.kind) {
    case "test-open":
      return c.t("Seu Firebase " + s + " está aberto a qualquer pessoa até " + h.date, "Your Firebase " + s + " is open to anyone until " + h.date);
    case "open-writes":
      return s === "Storage"
        ? c.t("Qualquer pessoa pode enviar, substituir ou apagar seus arquivos do Firebase", "Anyone can upload, replace or delete your Firebase files")
        : c.t("Qualquer pessoa pode alterar ou apagar os dados do seu Firebase " + s, "Anyone can change or delete your Firebase " + s + " data");
    case "reads":
      return c.t("Qualquer pessoa pode ler tudo no seu Firebase " + s, "Anyone can read everything in your Firebase " + s);
    case "deeper-writes":
      return c.t("Qualquer pessoa pode alterar parte do seu Firebase " + s, "Anyone can change part of your Firebase " + s);
    default:
      return c.t("As regras de modo de teste do seu Firebase " + s + " expiraram em " + h.date, "Your Firebase " + s + " test-mode rules ran out on " + h.date);
  }
}

// ---------------------------------------------------------------- Stripe, CORS and endpoints

/** Graph route indexes of a file, by method filter. */
function routesOf(/** @type {Ctx} */ c, /** @type {string} */ file, /** @type {(m: string) => boolean} */ keep) {
  /** @type {string[]} */
  const refs = [];
  (c.graph.routes ?? []).forEach((/** @type {any} */ r, /** @type {number} */ i) => {
    if (r.f === file && keep(r.m)) refs.push("r:" + i);
  });
  return refs;
}

function stripeIssues(/** @type {Ctx} */ c) {
  return c.findings("stripe-unsigned").filter((f) => isLive(f.file)).map((f) => {
    const name = c.nameOf(f.file);
    const locs = [{ file: f.file, line: f.line, what: c.t("evento do Stripe tratado sem conferir a assinatura", "Stripe event handled without checking the signature") }];
    return makeIssue({
      id: "stripe-webhook:" + f.file, kind: "stripe-webhook", severity: "high",
      title: c.t("Qualquer pessoa poderia falsificar um pagamento do Stripe em " + name, "Anyone could fake a Stripe payment in " + name),
      detail: c.t("Este código trata eventos de pagamento do Stripe sem conferir a assinatura do Stripe, então qualquer um pode mandar um “pagamento aprovado” falso.",
        "This code handles Stripe payment events without checking Stripe’s signature, so anyone can send a fake “payment succeeded”."),
      items: ["f:" + f.file, ...routesOf(c, f.file, (m) => m !== "GET")], notes: { ["f:" + f.file]: locs[0].what },
      locations: [{ file: f.file, line: f.line }],
      fix: fixText(c, ["Correção de segurança: webhook do Stripe sem verificação de assinatura.", "Security fix: Stripe webhook without signature verification."], locs, [
        ["Leia o corpo cru da requisição e verifique a assinatura com stripe.webhooks.constructEvent (ou stripe.Webhook.construct_event) e o segredo do webhook vindo de uma variável de ambiente.",
          "Read the raw request body and verify the signature with stripe.webhooks.constructEvent (or stripe.Webhook.construct_event) and the webhook secret from an environment variable."],
        ["Responda 400 e não faça nada quando a assinatura não confere.", "Answer 400 and do nothing when the signature doesn’t match."],
      ]),
    });
  });
}

function corsIssues(/** @type {Ctx} */ c) {
  const hits = c.findings("cors-any").filter((f) => isLive(f.file));
  if (!hits.length) return [];
  const creds = hits.some((h) => h.creds);
  const locs = hits.map((h) => ({ file: h.file, line: h.line, what: h.creds ? c.t("CORS aberto com credenciais", "CORS open with credentials") : c.t("CORS aberto a qualquer origem", "CORS open to any origin") }));
  return [makeIssue({
    id: "cors", kind: "cors", severity: creds ? "medium" : "low",
    title: creds
      ? c.t("Qualquer site poderia agir como seus usuários logados", "Any website could act as your signed-in users")
      : c.t("Qualquer site pode chamar seu servidor pelo navegador de um visitante", "Any website can call your server from a visitor’s browser"),
    detail: c.t("O servidor aceita pedidos vindos de qualquer site. Liste só os endereços do seu app.", "The server accepts requests coming from any website. List only your app’s own addresses."),
    items: locs.map((l) => "f:" + l.file), notes: Object.fromEntries(locs.map((l) => ["f:" + l.file, l.what])),
    locations: hits.map((h) => ({ file: h.file, line: h.line })),
    fix: fixText(c, ["Correção de segurança: CORS aberto para qualquer site.", "Security fix: CORS open to any website."], locs, [
      ["Troque a origem “qualquer uma” por uma lista com os endereços do app, lida de uma variável de ambiente.", "Replace the “any origin” setting with a list of the app’s addresses, read from an environment variable."],
      ["Nunca devolva a origem de quem chama junto com credenciais.", "Never echo the caller’s origin together with credentials."],
    ]),
  })];
}

const PUBLIC_SEGMENT =
  /^(?:health|healthz|healthcheck|health-check|ping|status|ready|readyz|readiness|live|livez|liveness|version|metrics|robots\.txt|sitemap.*|favicon.*|\.well-known|login|signin|sign-in|signup|sign-up|register|logout|signout|sign-out|forgot-password|reset-password|password-reset|verify|verify-email|verification|confirm|confirm-email|callback|oauth|refresh|refresh-token|token|static|assets|public|newsletter|contact|waitlist|unsubscribe|docs|openapi.*|swagger.*|redoc|api-docs)$/i;
const PUBLIC_FILE = /(?:^|\/)(?:llms(?:-full)?\.txt|ai\.txt|humans\.txt|ads\.txt|security\.txt|robots\.txt|sitemap[\w-]*\.xml|feed(?:\.xml|\.json)?|rss(?:\.xml)?|atom\.xml|manifest\.json|manifest\.webmanifest|site\.webmanifest|openapi\.(?:json|ya?ml)|swagger\.(?:json|ya?ml))$/i;
const DATA_TOUCH =
  /prisma|drizzle|mongoose|supabase|firestore|firebase-admin|getFirestore|\bdb\.|\bsql`|knex|sequelize|typeorm|redis|@vercel\/kv|\bkv\.|cookies\(|headers\(|getServerSession|\bauth\(|process\.env\.(?!NEXT_PUBLIC_)[A-Z]|\bfs\b|readFile|\bpg\b|mysql|sqlite|fetch\(/;

const isWebhookPath = (/** @type {string} */ p) =>
  /webhook|(?:^|\/)hooks?(?:\/|$)/i.test(p) && !/manage|admin|setup|settings|config|list|create|register|delete|test/i.test(p);

/** Paths listed in a repository's robots.txt or llms.txt. */
function listedPaths(/** @type {Ctx} */ c, /** @type {string} */ repo) {
  const set = new Set();
  const base = repo === "." || !repo ? "" : repo + "/";
  for (const dir of ["", "public/", "static/", "app/", "src/app/"]) {
    for (const name of ["robots.txt", "llms.txt"]) {
      const text = c.read(base + dir + name, 256 * 1024);
      for (const m of text.matchAll(/(?:Allow|Disallow):\s*(\/\S*)|\]\((\/[^)\s]*)\)|https?:\/\/[^/\s)]+(\/[^\s)]*)/g)) set.add((m[1] ?? m[2] ?? m[3]).replace(/\/$/, "") || "/");
    }
  }
  return set;
}

/** A Next.js GET handler whose code and every import it can follow (at most 200 files) touches no data store, session, cookie or secret. */
function staticNextGet(/** @type {Ctx} */ c, /** @type {string} */ file) {
  const out = c.importsOf();
  const seen = new Set([file]);
  const queue = [file];
  while (queue.length) {
    const f = /** @type {string} */ (queue.shift());
    if (DATA_TOUCH.test(c.read(f, 256 * 1024))) return false;
    for (const to of out.get(f) ?? []) {
      if (seen.size >= 200) break;
      if (!seen.has(to)) {
        seen.add(to);
        queue.push(to);
      }
    }
  }
  return true;
}

/**
 * Every analysed route judged: skipped (test or tooling parts, OPTIONS/HEAD,
 * 405, verified webhooks, public paths, public GETs), guarded, or open.
 * @param {Ctx} c
 */
function judgeRoutes(c) {
  const rf = new Map(c.findings("route").map((f) => [f.file + ":" + f.line, f]));
  const guards = c.findings("global-guard");
  const top = (/** @type {string} */ p) => (p.includes("/") ? p.slice(0, p.indexOf("/")) : "");
  /** @type {Map<string, Set<string>>} */
  const guardDefs = new Map();
  for (const g of c.findings("guard-def")) {
    const set = guardDefs.get(top(g.file));
    if (set) set.add(g.name);
    else guardDefs.set(top(g.file), new Set([g.name]));
  }
  const depFns = new Set(c.findings("py-dep-fn").map((f) => f.name));
  const aliases = new Map(c.findings("py-alias").map((f) => [f.name, f.dep]));
  /** @type {Map<string, Set<string>>} */
  const helpers = new Map();
  for (const h of c.findings("py-verified-helper")) {
    const names = helpers.get(h.file);
    if (names) names.add(h.name);
    else helpers.set(h.file, new Set([h.name]));
  }
  const stripeFiles = new Set(c.findings("stripe-unsigned").map((f) => f.file));
  /** @type {Map<string, string[]>} */
  const mountMw = new Map();
  for (const r of c.scan.routes ?? []) if (r.mountMw) mountMw.set(r.file + " " + r.method + " " + r.path, r.mountMw);
  const guardName = (/** @type {string} */ n, /** @type {string} */ file) => GUARD_NAME.test(n) || Boolean(guardDefs.get(top(file))?.has(n.replace(/^.*\./, ""))) || depFns.has(n.replace(/^.*\./, ""));
  // The imports by the file making them, gathered once: a pass over every
  // import for each webhook cost their product.
  /** @type {Map<string, any[]> | null} */
  let importsFrom = null;
  const importsVerified = (/** @type {string} */ file) => {
    if (!importsFrom) {
      importsFrom = new Map();
      for (const e of c.scan.edges ?? []) {
        const list = importsFrom.get(e.from);
        if (list) list.push(e);
        else importsFrom.set(e.from, [e]);
      }
    }
    return (importsFrom.get(file) ?? []).some((/** @type {any} */ e) => (e.names ?? []).some((/** @type {string} */ n) => helpers.get(e.to)?.has(n)));
  };
  /** @type {Map<string, Set<string>>} */
  const listed = new Map();
  /** @type {Map<string, { guarded: number, open: { i: number, r: any, webhook: boolean }[] }>} */
  const repos = new Map();
  (c.graph.routes ?? []).forEach((/** @type {any} */ r, /** @type {number} */ i) => {
    const f = rf.get(r.f + ":" + r.l);
    if (!f || isTestFile(r.f) || SKIP_KINDS.has(c.kindOf(r.f) ?? "") || r.m === "OPTIONS" || r.m === "HEAD" || f.r405) return;
    const repo = c.repoOf(r.f) ?? ".";
    const stat = repos.get(repo) ?? { guarded: 0, open: [] };
    repos.set(repo, stat);
    const viaAlias = (f.alias ?? []).some((/** @type {string} */ a) => aliases.has(a) && guardName(/** @type {string} */ (aliases.get(a)), r.f));
    const guarded = Boolean(f.guard) || viaAlias || (f.mw ?? []).some((/** @type {string} */ n) => guardName(n, r.f)) ||
      (mountMw.get(r.f + " " + r.m + " " + r.p) ?? []).some((n) => guardName(n, r.f)) || appGuarded(guards, repo, r, c);
    if (guarded) {
      stat.guarded++;
      return;
    }
    const webhook = isWebhookPath(r.p) || (/webhook/i.test(f.handler ?? "") && /webhook/i.test(posix.basename(r.f)));
    if (webhook) {
      if (f.verify || importsVerified(r.f) || stripeFiles.has(r.f)) return;
    } else {
      if (r.p.split("/").some((/** @type {string} */ s) => PUBLIC_SEGMENT.test(s))) return;
      if (r.m === "GET" && (r.p === "/" || PUBLIC_FILE.test(r.p) || f.publicCache)) return;
      if (r.m === "GET") {
        if (!listed.has(repo)) listed.set(repo, listedPaths(c, repo));
        if (listed.get(repo)?.has(r.p)) return;
        if (f.fw === "next" && staticNextGet(c, r.f)) return;
      }
    }
    stat.open.push({ i, r, webhook });
  });
  return repos;
}

/** Whether an app-wide guard of the repository covers a route. */
function appGuarded(/** @type {any[]} */ guards, /** @type {string} */ repo, /** @type {any} */ r, /** @type {Ctx} */ c) {
  for (const g of guards) {
    if ((c.repoOf(g.file) ?? ".") !== repo) continue;
    const prefixOk = !g.prefix || g.prefix === "/" || g.prefix === "*" || r.p === g.prefix || r.p.startsWith(g.prefix.replace(/\/$/, "") + "/");
    if (g.next) {
      if (!g.matcher.length || g.matcher.some((/** @type {string} */ m) => matcherCovers(m, r.p))) return true;
    } else if (g.file === r.f ? g.line < r.l && prefixOk : g.appWide && prefixOk) return true;
  }
  return false;
}

function matcherCovers(/** @type {string} */ m, /** @type {string} */ p) {
  if (m.includes("(")) return true;
  const base = m.replace(/\/:[^/]*[*+?]?.*$/, "").replace(/\/\*.*$/, "");
  return base === "" || p === base || p.startsWith(base + "/");
}

const ENDPOINT_STEPS = /** @type {Pair[]} */ ([
  ["Para cada endpoint listado, decida quem pode usá-lo e adicione a checagem de login (ou de chave de API) que o resto do projeto já usa.",
    "For each endpoint listed, decide who may use it and add the login (or API key) check that the rest of the project already uses."],
  ["Se um endpoint precisa mesmo ser público, diga por quê num comentário curto ao lado dele.", "If an endpoint really must be public, say why in a short comment beside it."],
  ["Para webhooks, verifique a assinatura do serviço que chama antes de fazer qualquer coisa.", "For webhooks, verify the calling service’s signature before doing anything."],
]);

/** "misplaced-guard", "no-auth" and "open-endpoints" issues from the judged routes. */
function endpointIssues(/** @type {Ctx} */ c) {
  /** @type {Issue[]} */
  const issues = [];
  /** @type {Map<string, any[]>} */
  const misplaced = new Map();
  for (const f of c.findings("route")) {
    if (!f.misplaced || !isLive(f.file)) continue;
    const repo = c.repoOf(f.file) ?? ".";
    const list = misplaced.get(repo);
    if (list) list.push(f);
    else misplaced.set(repo, [f]);
  }
  for (const [repo, list] of misplaced) {
    const locs = list.map((f) => ({ file: f.file, line: f.line, what: "@" + f.misplaced + c.t(" acima da rota ", " above the route ") + f.method + " " + f.path }));
    issues.push(makeIssue({
      id: "misplaced-guard:" + repo, kind: "unprotected-endpoint", severity: "high",
      title: c.t("Uma checagem de login está no lugar errado e por isso não faz nada", "A login check is in the wrong place, so it does nothing"),
      detail: c.t("No Flask, o decorador da rota precisa vir primeiro (em cima). Um decorador de login escrito acima dele não protege a rota.",
        "In Flask the route decorator must come first (on top). A login decorator written above it doesn’t protect the route."),
      items: list.flatMap((f) => [...(c.routeIndex.get(f.file + ":" + f.line) ?? []).map((i) => "r:" + i), "f:" + f.file]),
      notes: Object.fromEntries(locs.map((l) => ["f:" + l.file, l.what])), locations: list.map((f) => ({ file: f.file, line: f.line })),
      fix: fixText(c, ["Correção de segurança: checagem de login no lugar errado.", "Security fix: login check in the wrong place."], locs, [
        ["Mova cada decorador de login para baixo do decorador da rota (entre ele e a função).", "Move each login decorator below the route decorator (between it and the function)."],
      ]),
    }));
  }
  const repos = judgeRoutes(c);
  const single = (c.scan.repos ?? []).length <= 1;
  for (const [repo, stat] of repos) {
    if (!stat.open.length) continue;
    if (stat.guarded === 0) issues.push(noAuthIssue(c, repo, stat.open, single));
    else issues.push(...openEndpointIssues(c, stat.open));
  }
  return issues;
}

/** @param {Ctx} c @param {string} repo @param {{ i: number, r: any }[]} open @param {boolean} single */
function noAuthIssue(c, repo, open, single) {
  const name = (c.scan.repos ?? []).find((/** @type {any} */ r) => r.path === repo)?.name ?? repo;
  const locs = open.map((o) => ({ file: o.r.f, line: o.r.l, what: o.r.m + " " + o.r.p }));
  return makeIssue({
    id: "no-auth:" + repo, kind: "unprotected-endpoint", severity: "medium",
    title: c.t("Nenhum endpoint " + (single ? "seu" : "de " + name) + " confere quem está chamando", "None of " + (single ? "your" : name + "’s") + " endpoints check who is calling"),
    detail: c.t("Nenhuma rota deste servidor exige login ou chave. Isso só está certo para um servidor privado (dentro da rede de uma empresa ou atrás de um gateway que confere os logins).",
      "No route of this server requires a login or a key. That is only right for a private server (inside a company network or behind a gateway that checks logins)."),
    items: open.map((o) => "r:" + o.i), notes: Object.fromEntries(open.map((o) => ["r:" + o.i, c.t("aberto a qualquer pessoa", "open to anyone")])),
    locations: locs.map(({ file, line }) => ({ file, line })),
    fix: fixText(c, ["Revisão de segurança: nenhum endpoint confere quem está chamando.", "Security review: no endpoint checks who is calling."], locs, [
      ["Me diga primeiro se este servidor é privado (rede interna ou gateway com login); se for, pare aqui.", "First tell me whether this server is private (internal network or a gateway with logins); if so, stop here."],
      ...ENDPOINT_STEPS,
    ]),
  });
}

/** One issue per route file with open endpoints, in a repository where some endpoints are guarded. */
function openEndpointIssues(/** @type {Ctx} */ c, /** @type {{ i: number, r: any, webhook: boolean }[]} */ open) {
  /** @type {Map<string, { i: number, r: any, webhook: boolean }[]>} */
  const byFile = new Map();
  for (const o of open) {
    const list = byFile.get(o.r.f);
    if (list) list.push(o);
    else byFile.set(o.r.f, [o]);
  }
  return [...byFile].map(([file, list]) => {
    const name = c.nameOf(file);
    const changes = list.filter((o) => o.r.m !== "GET" && o.r.m !== "ANY");
    const reads = list.length - changes.length;
    const severity = changes.length ? "high" : reads > 2 ? "medium" : "low";
    const plainChange = changes.some((o) => !o.webhook);
    const title = plainChange
      ? c.t("Qualquer pessoa poderia alterar dados por " + name, "Anyone could change data through " + name)
      : list.some((o) => o.webhook)
        ? c.t("Qualquer pessoa poderia mandar eventos falsos para " + name, "Anyone could send fake events to " + name)
        : c.t("Qualquer pessoa poderia ler dados de " + name, "Anyone could read data from " + name);
    const locs = list.map((o) => ({ file, line: o.r.l, what: o.r.m + " " + o.r.p + (o.webhook ? c.t(" (webhook sem assinatura conferida)", " (webhook without a checked signature)") : "") }));
    return makeIssue({
      id: "open-endpoints:" + file, kind: "unprotected-endpoint", severity: /** @type {"high" | "medium" | "low"} */ (severity), title,
      detail: c.t("Outras rotas deste servidor exigem login, mas estas não conferem quem está chamando.", "Other routes of this server require a login, but these don’t check who is calling."),
      items: [...list.map((o) => "r:" + o.i), "f:" + file], notes: Object.fromEntries(list.map((o) => ["r:" + o.i, c.t("sem checagem de login", "no login check")])),
      locations: locs.map(({ file: f, line }) => ({ file: f, line })),
      fix: fixText(c, ["Correção de segurança: endpoints abertos a qualquer pessoa.", "Security fix: endpoints open to anyone."], locs, ENDPOINT_STEPS),
    });
  });
}

// ---------------------------------------------------------------- unused, large, localhost

const SPECIAL_STEM =
  /^(?:index|main|app|server|config|settings|middleware|layout|page|route|routes|urls|manage|wsgi|asgi|setup|conftest|__init__|__main__|_app|_document|_error|error|loading|not-found|global-error|template|default|head|instrumentation|sitemap|robots|manifest|opengraph-image|twitter-image|icon|apple-icon|env|types|global|globals|setupTests|vite-env|polyfills|main\.server|entry\.\w+|root|\+\w+|[\w-]+\.config|[\w-]+\.d)$/i;
const SPECIAL_FOLDER = /(?:^|\/)(?:migrations|scripts|public|static|seeds?|fixtures|pages|bin|alembic|\.github|templates|commands)\//;

/** Files of the used languages nothing links to, that are no entry points, routes, special or runnable files. */
function unusedCandidates(/** @type {Ctx} */ c) {
  const pointed = new Set();
  for (const l of c.graph.links ?? []) if (typeof l.b === "string" && l.b.startsWith("f:")) pointed.add(l.b.slice(2));
  if (!(c.graph.links ?? []).length) for (const e of c.scan.edges ?? []) pointed.add(e.to);
  const entries = new Set([...(c.graph.project?.entrypoints ?? []), ...(c.arch.project?.entrypoints ?? [])]);
  for (const fl of c.graph.flows ?? []) for (const s of fl.steps ?? []) if (typeof s.ref === "string" && s.ref.startsWith("f:")) entries.add(s.ref.slice(2));
  const routeFiles = new Set([...(c.graph.routes ?? []).map((/** @type {any} */ r) => r.f), ...(c.scan.routes ?? []).map((/** @type {any} */ r) => r.file)]);
  const runnable = new Set(c.findings("runnable").map((f) => f.file));
  const files = c.graph.files?.length ? c.graph.files.map((/** @type {any} */ f) => ({ path: f.p, lang: c.scanFiles.get(f.p)?.lang ?? f.l })) : (c.scan.files ?? []);
  return files.filter((/** @type {any} */ f) => {
    const p = f.path;
    const stem = posix.basename(p).replace(/\.[^.]+$/, "");
    return USED_LANGS.has(f.lang) && !pointed.has(p) && !entries.has(p) && !routeFiles.has(p) && !runnable.has(p) && !isTestFile(p) &&
      !SPECIAL_STEM.test(stem) && !SPECIAL_FOLDER.test(p) && !/(?:^|\/)app\/|(?:^|\/)routes\//.test(p) &&
      !SKIP_KINDS.has(c.kindOf(p) ?? "") && !p.endsWith(".d.ts");
  }).map((/** @type {any} */ f) => /** @type {string} */ (f.path));
}

/** Candidates whose name another code, config or docs file mentions as a word, or that say a tool loads them or that they are generated. */
function dropMentioned(/** @type {Ctx} */ c, /** @type {string[]} */ candidates) {
  if (!candidates.length) return candidates;
  const stems = new Map(candidates.map((p) => [p, posix.basename(p).replace(/\.[^.]+$/, "")]));
  const words = [...new Set(stems.values())].filter((s) => s.length >= 3);
  /** @type {Map<string, Set<string>>} */
  const mentionedIn = new Map();
  const re = words.length ? new RegExp("(?<![A-Za-z0-9_])(" + words.map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("|") + ")(?![A-Za-z0-9_])", "g") : null;
  for (const f of c.scan.files ?? []) {
    if (!re || !["code", "config", "docs"].includes(f.category)) continue;
    const text = c.read(f.path, 256 * 1024);
    // The one pattern is run again rather than copied for each file
    // (matchAll's copy is built anew, at the cost of every name in it).
    re.lastIndex = 0;
    for (let m = re.exec(text); m; m = re.exec(text)) {
      const files = mentionedIn.get(m[1]);
      if (files) files.add(f.path);
      else mentionedIn.set(m[1], new Set([f.path]));
    }
  }
  return candidates.filter((p) => {
    const stem = /** @type {string} */ (stems.get(p));
    if ([...(mentionedIn.get(stem) ?? [])].some((q) => q !== p)) return false;
    const head = c.read(p, 8192).split("\n").slice(0, 20).join("\n");
    return !/\b(?:auto-?generated|generated by|do not edit|loaded (?:by name|automatically|dynamically)|picked up (?:by|automatically)|discovered (?:by|automatically)|registered automatically|entry ?point|plugin)\b/i.test(head);
  });
}

function unusedIssues(/** @type {Ctx} */ c) {
  const unused = dropMentioned(c, unusedCandidates(c));
  /** @type {Map<string, string[]>} */
  const byPart = new Map();
  for (const p of unused) {
    const n = c.nodeOf(p) ?? "unassigned";
    const list = byPart.get(n);
    if (list) list.push(p);
    else byPart.set(n, [p]);
  }
  const sizes = new Map();
  for (const f of c.graph.files ?? []) sizes.set(f.n, (sizes.get(f.n) ?? 0) + 1);
  let groups = [...byPart].filter(([n, list]) => n === "unassigned" || !(list.length > 3 && list.length > 0.6 * (sizes.get(n) ?? list.length)));
  groups.sort((a, b) => b[1].length - a[1].length || (a[0] < b[0] ? -1 : 1));
  if (groups.length > 5) groups = [...groups.slice(0, 4), ["other", groups.slice(4).flatMap(([, l]) => l)]];
  return groups.map(([n, list]) => {
    const part = n === "other" ? c.t("outras áreas", "other areas") : c.nodes.get(n)?.label ?? (n === "unassigned" ? c.t("Sem módulo", "Unassigned") : n);
    const locs = list.map((p) => ({ file: p, line: 1, what: c.t("nada aponta para este arquivo", "nothing points at this file") }));
    return makeIssue({
      id: "unused:" + n, kind: "unused-file", severity: "low",
      title: list.length === 1 ? c.t("Um arquivo em " + part + " parece não ser usado", "A file in " + part + " looks unused")
        : c.t(list.length + " arquivos em " + part + " parecem não ser usados", list.length + " files in " + part + " look unused"),
      detail: c.t("Nenhum outro arquivo importa ou cita estes arquivos. Confira antes de apagar: algo pode carregá-los pelo nome.",
        "No other file imports or mentions these files. Check before deleting: something may load them by name."),
      items: list.map((p) => "f:" + p), notes: Object.fromEntries(list.map((p) => ["f:" + p, locs[0].what])), locations: locs.map(({ file, line }) => ({ file, line })),
      fix: fixText(c, ["Limpeza: arquivos que parecem não ser usados.", "Cleanup: files that look unused."], locs, [
        ["Confirme, procurando no projeto, que nada usa cada arquivo (nem pelo nome, nem por configuração).", "Confirm, by searching the project, that nothing uses each file (not by name, not through configuration)."],
        ["Apague só os que não são usados e rode os testes.", "Delete only the unused ones and run the tests."],
      ]),
    });
  });
}

function largeFileIssues(/** @type {Ctx} */ c) {
  const big = (c.scan.files ?? []).filter((/** @type {any} */ f) => f.category === "code" && USED_LANGS.has(f.lang) && f.loc > 1000 &&
    !isTestFile(f.path) && !/(?:^|\/)(?:migrations?|fixtures?|seeds?|generated|__generated__)\//.test(f.path) &&
    !/\.d\.ts$|\.gen\.|_pb2|\.pb\.|generated/i.test(f.path)).sort((/** @type {any} */ a, /** @type {any} */ b) => b.loc - a.loc);
  if (!big.length) return [];
  /** @type {{ file: string, line: number, what: string }[]} */
  const locs = big.map((/** @type {any} */ f) => ({ file: f.path, line: 1, what: f.loc + c.t(" linhas", " lines") }));
  return [makeIssue({
    id: "large-files", kind: "large-file", severity: big[0].loc >= 2000 ? "medium" : "low",
    title: big.length === 1 ? c.t("Um arquivo é muito grande", "One file is very large") : c.t(big.length + " arquivos são muito grandes", big.length + " files are very large"),
    detail: c.t("Arquivos de mais de mil linhas são difíceis de entender e de mudar com segurança, inclusive para um agente.",
      "Files over a thousand lines are hard to understand and to change safely, for an agent too."),
    items: big.map((/** @type {any} */ f) => "f:" + f.path), notes: Object.fromEntries(locs.map((l) => ["f:" + l.file, l.what])),
    locations: locs.map(({ file, line }) => ({ file, line })),
    fix: fixText(c, ["Manutenção: arquivos muito grandes.", "Maintenance: very large files."], locs, [
      ["Proponha como dividir o maior arquivo em partes com responsabilidades claras, sem mudar o comportamento.", "Propose how to split the largest file into parts with clear responsibilities, without changing behaviour."],
      ["Faça a divisão em passos pequenos, rodando os testes a cada passo.", "Do the split in small steps, running the tests after each one."],
    ]),
  })];
}

function localhostIssues(/** @type {Ctx} */ c) {
  const hits = c.findings("localhost").filter((f) => isLive(f.file));
  if (!hits.length) return [];
  const locs = hits.map((h) => ({ file: h.file, line: h.line, what: c.t("endereço localhost fixo", "fixed localhost address") }));
  return [makeIssue({
    id: "localhost-url", kind: "hardcoded-url", severity: "low",
    title: c.t("O app aponta para o endereço do seu próprio computador", "The app points at your own computer’s address"),
    detail: c.t("Um endereço localhost escrito no código do navegador só funciona na sua máquina; publicado, o app não encontra o servidor.",
      "A localhost address written into browser code only works on your machine; once published, the app can’t find its server."),
    items: hits.map((h) => "f:" + h.file), notes: Object.fromEntries(locs.map((l) => ["f:" + l.file, l.what])), locations: hits.map((h) => ({ file: h.file, line: h.line })),
    fix: fixText(c, ["Correção: endereço fixo de localhost no app.", "Fix: hard-coded localhost address in the app."], locs, [
      ["Leia o endereço do servidor de uma variável de ambiente do build (ou use um caminho relativo como /api).", "Read the server address from a build environment variable (or use a relative path such as /api)."],
    ]),
  })];
}

// ---------------------------------------------------------------- the result

/** Sorted by severity, family and more locations first. */
export function sortIssues(/** @type {Issue[]} */ issues) {
  const fam = (/** @type {Issue} */ i) => {
    const r = FAMILY_RANK.indexOf(i.kind);
    return r < 0 ? FAMILY_RANK.length : r;
  };
  return [...issues].sort((a, b) => SEVERITY_RANK[a.severity] - SEVERITY_RANK[b.severity] || fam(a) - fam(b) || b.locations.length - a.locations.length);
}

function summaryOf(/** @type {Issue[]} */ issues) {
  const s = { high: 0, medium: 0, low: 0 };
  for (const i of issues) s[i.severity]++;
  return s;
}

/**
 * The health result of a built map in the map language: every family's
 * issues, sorted, the first 40 kept and counted.
 * @param {{ graph?: any, scan?: any, arch?: any, root?: string, lang?: string, now?: number }} input
 * @returns {Health}
 */
export function buildHealth(input) {
  const c = context(input);
  const issues = sortIssues([
    ...secretIssues(c), ...envFileIssues(c), ...publicEnvIssues(c), ...supabaseIssues(c), ...firebaseRuleIssues(c, input.now),
    ...stripeIssues(c), ...corsIssues(c), ...endpointIssues(c), ...unusedIssues(c), ...largeFileIssues(c), ...localhostIssues(c),
  ]).slice(0, MAX_ISSUES);
  return { summary: summaryOf(issues), issues };
}

/** Locations counted per file ("file:line" texts or { file } records). */
function perFile(/** @type {(string | Location)[]} */ locs) {
  /** @type {Map<string, number>} */
  const m = new Map();
  for (const l of locs) {
    const file = typeof l === "string" ? l.slice(0, Math.max(0, l.lastIndexOf(":"))) || l : l.file;
    m.set(file, (m.get(file) ?? 0) + 1);
  }
  return m;
}

/**
 * The dismissal that still covers an issue: same id, the same severity when
 * one was recorded, and every location pairable with a recorded location of
 * the same file (counted per file, so moved lines do not matter).
 * @param {Issue} issue
 * @param {{ id: string, locations?: string[], severity?: string, reason?: string, at?: string }[]} list
 */
export function dismissalFor(issue, list) {
  for (const d of list ?? []) {
    if (!d || d.id !== issue.id) continue;
    if (d.severity && d.severity !== issue.severity) continue;
    const have = perFile(d.locations ?? []);
    const need = perFile(issue.locations ?? []);
    if ([...need].every(([file, n]) => (have.get(file) ?? 0) >= n)) return d;
  }
  return null;
}

/**
 * The result with `dismissed` set and the summary recounted without the
 * covered issues (which stay listed).
 * @param {Health} health
 * @param {any[]} list
 * @returns {Health}
 */
export function withDismissed(health, list) {
  const dismissed = [];
  const counted = [];
  for (const issue of health.issues) {
    const d = dismissalFor(issue, list);
    if (d) {
      /** @type {Record<string, any>} */
      const entry = { id: issue.id };
      if (d.reason) entry.reason = d.reason;
      if (d.at) entry.at = d.at;
      dismissed.push(entry);
    } else counted.push(issue);
  }
  return { ...health, summary: summaryOf(counted), dismissed };
}
