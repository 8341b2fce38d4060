// @ts-check
// Readable fallback names for files and routes that have no description yet,
// in the map language: a file's stem (or, for a generic stem such as index or
// page, its folder's name with the role), a route's handler or its verb and
// last literal segments. Folder and handler names are humanised, never
// translated.

const ACRONYMS = new Set(
  ("api ui ux id url uri http https db sql json xml yaml csv oauth jwt pdf ai llm cli css html crud rpc grpc sdk uuid " +
    "io os ip tcp udp dns ssh ssl tls smtp sms otp mfa sso saml rest cdn aws gcp seo cms crm erp ci cd qa qr svg png " +
    "jpg gif sse ws cors csrf xss dto orm gql mcp iot ml nlp pwa spa ssr kpi cpu gpu ram vm").split(" "),
);
const SOURCE_EXT = /\.(?:[cm]?[jt]sx?|py|pyi|go|rs|rb|php|java|kt|kts|scala|swift|dart|cs|fs|vue|svelte|astro|ex|exs|erl|clj|lua|jl|zig|elm|hs|ml|groovy|sh|bash|zsh|ps1|sql|tf|proto|graphql|gql|css|scss|sass|less|html?|ejs|hbs|njk|json|ya?ml|toml|md|mdx|txt|c|h|cc|cpp|hpp|m|mm)$/i;
const GENERIC = new Set(
  ("index page layout route routes __init__ __main__ main mod lib app server loading error not-found template default " +
    "handler handlers view views urls model models schema schemas type types constant constants util utils helper helpers " +
    "config settings +page +layout +server _index").split(" "),
);
const SKIPPED_FOLDERS = new Set(["src", "app", "lib", "pkg", "internal"]);
/** Roles a generic stem gives its folder's name: [Portuguese, English]. */
const ROLES = /** @type {Record<string, [string, string]>} */ ({
  page: ["Página", "page"], "+page": ["Página", "page"], layout: ["Layout", "layout"], "+layout": ["Layout", "layout"],
  route: ["Rota", "route"], routes: ["Rota", "route"], "+server": ["Rota", "route"], __init__: ["Pacote", "package"],
  loading: ["Carregamento", "loading"], error: ["Erro", "error"], "not-found": ["Erro", "error"],
});
const BARE_METHODS = new Set(["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", "ANY", "ALL", "CALL"]);
const VERBS = /** @type {Record<string, [string, string]>} */ ({
  GET: ["Buscar", "Get"], POST: ["Criar", "Create"], PUT: ["Substituir", "Replace"], PATCH: ["Atualizar", "Update"], DELETE: ["Apagar", "Delete"],
});

const en = (/** @type {string | undefined} */ lang) => lang === "en";

/**
 * An identifier or file name as words: the extension dropped, camel case and
 * acronym runs split, "_", "-" and "." as spaces, lower case with known
 * acronyms in capitals, the first letter capitalised.
 * @param {string} id
 */
export function humanize(id) {
  const words = String(id ?? "")
    .replace(SOURCE_EXT, "")
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .replace(/([A-Z]+)([A-Z][a-z])/g, "$1 $2")
    .replace(/[_\-.\s]+/g, " ")
    .trim()
    .toLowerCase()
    .split(" ")
    .filter(Boolean)
    .map((w) => (ACRONYMS.has(w) ? w.toUpperCase() : w));
  const text = words.join(" ");
  return text ? text[0].toUpperCase() + text.slice(1) : "";
}

/** The key of a route: "METHOD /path". */
export function routeKey(/** @type {{ m?: string, method?: string, p?: string, path?: string }} */ route) {
  return String(route.m ?? route.method ?? "").toUpperCase() + " " + (route.p ?? route.path ?? "");
}

/** A test file's marker removed: the base name without it, and whether it was there. */
function withoutTestMark(/** @type {string} */ base) {
  const dotted = /^(.*)\.(?:test|spec)(\.[^.]+)$/.exec(base);
  if (dotted) return { base: dotted[1] + dotted[2], test: true };
  const stem = base.replace(/\.[^.]+$/, "");
  const ext = base.slice(stem.length);
  if (/^test_./.test(stem)) return { base: stem.slice(5) + ext, test: true };
  if (/._test$/.test(stem)) return { base: stem.slice(0, -5) + ext, test: true };
  return { base, test: false };
}

/** A folder segment as a name: a route group loses its parentheses, a parameter reads as "<name> detail". */
function folderName(/** @type {string} */ seg, /** @type {string | undefined} */ lang) {
  const group = /^\((.+)\)$/.exec(seg);
  if (group) return humanize(group[1]);
  const param = /^\[{1,2}(?:\.\.\.)?([^\]]+)\]{1,2}$/.exec(seg) ?? /^[:$](\w+)$/.exec(seg);
  if (param) return humanize(param[1]) + (en(lang) ? " detail" : " detalhe");
  return humanize(seg);
}

/**
 * The fallback name of a file.
 * @param {string} filePath
 * @param {string} [language] "pt-BR" (default) or "en"
 */
export function fallbackFileName(filePath, language) {
  const segs = String(filePath).split("/").filter(Boolean);
  const { base, test } = withoutTestMark(segs.pop() ?? "");
  const stem = base.includes(".") && !base.startsWith(".") ? base.slice(0, base.lastIndexOf(".")) : base;
  let name = humanize(stem) || humanize(base) || base;
  if (GENERIC.has(stem.toLowerCase())) {
    const folder = [...segs].reverse().find((s) => !SKIPPED_FOLDERS.has(s.toLowerCase()));
    if (folder) {
      const where = folderName(folder, language);
      const role = ROLES[stem.toLowerCase()];
      if (stem.toLowerCase() === "index" || stem === "_index") name = where;
      else if (role) name = en(language) ? where + " " + role[1] : role[0] + " " + where;
      else name = where + " " + humanize(stem).toLowerCase();
    }
  }
  if (test) name += en(language) ? " tests" : " (testes)";
  return name;
}

/**
 * The fallback name of a route: its handler humanised when it is a name,
 * otherwise a verb by method and its last two literal segments.
 * @param {{ m?: string, method?: string, p?: string, path?: string, h?: string | null, handler?: string | null }} route
 * @param {string} [language]
 */
export function fallbackRouteName(route, language) {
  const handler = route.h ?? route.handler;
  const method = String(route.m ?? route.method ?? "").toUpperCase();
  if (typeof handler === "string" && /^[A-Za-z_$][\w$.]*$/.test(handler) && !BARE_METHODS.has(handler.toUpperCase())) {
    const last = handler.split(".").pop() ?? handler;
    const name = humanize(last);
    if (name) return name;
  }
  const verb = VERBS[method] ? VERBS[method][en(language) ? 1 : 0] : method;
  const literals = String(route.p ?? route.path ?? "")
    .split("/")
    .filter((s) => s && !/^[:*]|^\{.*\}$|^<.*>$|^\[.*\]$|\$\{/.test(s));
  const tail = literals.slice(-2).map((s) => humanize(s).toLowerCase()).join(" ");
  return (verb + " " + (tail || (en(language) ? "root" : "raiz"))).trim();
}
