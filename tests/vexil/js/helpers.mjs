// @ts-check
// Shared by the code-map engine's fixture suites: a private HOME and git
// identity, fixture codebases copied into temporary git repositories with
// credential-shaped values assembled here from pieces (no committed file
// holds one), and a minimal graph built from a scan for the health check.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const FIXTURES = fileURLToPath(new URL("../../fixtures/vexil/", import.meta.url));
export const ENGINE = fileURLToPath(new URL("../../../resources/node/vexil-engine/", import.meta.url));

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-fixtures-"));
process.on("exit", () => rmSync(scratch, { recursive: true, force: true }));
const home = path.join(scratch, "home");
mkdirSync(home);
Object.assign(process.env, {
  HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), GIT_CONFIG_NOSYSTEM: "1",
  GIT_AUTHOR_NAME: "Test", GIT_AUTHOR_EMAIL: "test@localhost", GIT_COMMITTER_NAME: "Test", GIT_COMMITTER_EMAIL: "test@localhost",
});

const j = (/** @type {string[]} */ ...p) => p.join("");
const keyBody = j("MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7", "VJTUt9Us8cKjMzEfYyjiWA4R4Xq6jkL1Pp2Zb0Q9Wm3ZtHcE2wN", "5rFvLs8KdQ1yT0uXo3pBnG7aJhV2cMi4eR6fYk9D");

/** Credential-shaped values by fixture token. */
export const SECRETS = {
  STRIPE_LIVE: j("sk", "_live_", "51Hx9QmZp2Lk7Vn4", "Rt8Wc1Yd6Fh0Jg5K"),
  STRIPE_TEST: j("sk", "_test_", "51Hx9QmZp2Lk7Vn4", "Rt8Wc1Yd6Fh0Jg5K"),
  GITHUB: j("gh", "p_", "Zq8Wm2Kd7Rt4Yp1Xc6Vb9", "Nl3Hj5Gf0Sa2Ew8"),
  OPENAI: j("sk", "-proj-", "Tq3Lm8Vn2Kp7Zx4Wc9", "Yd1Fh6Jg0Rb5Nt2Qs7Xa"),
  DB_PASSWORD: j("Pw7", "Kx2", "Mq9", "Zr4"),
  API_KEY: j("x7Kq9Zp2", "Lm4Rt8Vw", "1Yb3"),
  PRIVATE_KEY: j("-----BEGIN ", "PRIVATE KEY-----\n", keyBody, "\n-----END ", "PRIVATE KEY-----"),
  PRIVATE_KEY_JSON: j("-----BEGIN ", "PRIVATE KEY-----\\n", keyBody, "\\n-----END ", "PRIVATE KEY-----\\n"),
};

/** @param {string} dir @param {string[]} [out] @returns {string[]} */
function walk(dir, out = []) {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, out);
    else out.push(p);
  }
  return out;
}

let counter = 0;

/**
 * A fixture copied into a temporary folder, its @@TOKENS@@ replaced, the
 * folders named in `repos` made git repositories ("." for the root) with
 * everything committed except files ending in ".untracked", which lose that
 * ending after the commit.
 * @param {string} name
 * @param {string[]} repos
 * @returns {string} the copy's root
 */
export function fixture(name, repos) {
  const from = path.join(FIXTURES, name);
  const root = path.join(scratch, name + "-" + counter++);
  for (const file of walk(from)) {
    const rel = path.relative(from, file);
    const to = path.join(root, rel.replace(/(^|\/)dot-/g, "$1."));
    mkdirSync(path.dirname(to), { recursive: true });
    const text = readFileSync(file, "utf8").replace(/@@([A-Z_]+)@@/g, (m, k) => /** @type {Record<string, string>} */ (SECRETS)[k] ?? m);
    writeFileSync(to, text);
  }
  for (const r of repos) {
    const dir = path.join(root, r);
    mkdirSync(dir, { recursive: true });
    execFileSync("git", ["init", "-q", "-b", "main"], { cwd: dir });
    execFileSync("git", ["add", "-A", "--", ".", ":(exclude)*.untracked"], { cwd: dir });
    execFileSync("git", ["commit", "-qm", "start", "--allow-empty"], { cwd: dir });
  }
  for (const file of walk(root).filter((f) => f.endsWith(".untracked") && !f.includes("/.git/"))) renameSync(file, file.slice(0, -".untracked".length));
  return root;
}

/** Every fixture by its name. */
export const fixtureNames = () => readdirSync(FIXTURES).filter((n) => statSync(path.join(FIXTURES, n)).isDirectory());

/**
 * A minimal graph of a scan: each top-level folder a part, every code file
 * named by its base name, routes and import links as the build would give them.
 * @param {any} scan
 */
export function graphFromScan(scan) {
  const code = scan.files.filter((/** @type {any} */ f) => f.category === "code");
  const part = (/** @type {string} */ p) => (p.includes("/") ? p.slice(0, p.indexOf("/")) : "root");
  return {
    nodes: [...new Set(code.map((/** @type {any} */ f) => part(f.path)))].map((id) => ({ id, kind: "service", label: id })),
    files: code.map((/** @type {any} */ f) => ({ p: f.path, n: part(f.path), r: f.repo, l: f.lang, loc: f.loc, name: path.posix.basename(f.path) })),
    routes: scan.routes.map((/** @type {any} */ r) => ({ f: r.file, m: r.method, p: r.path, l: r.line, h: r.handler ?? null })),
    links: scan.edges.map((/** @type {any} */ e) => ({ a: "f:" + e.from, b: "f:" + e.to, k: "import", w: e.count ?? 1 })),
    flows: [], project: {},
  };
}
