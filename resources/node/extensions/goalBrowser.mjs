// @ts-check
// The tool that opens a page of the user's running app in Tarvo's internal
// browser panel. The extension only asks: it notifies the front end, which
// opens the panel; nothing here reaches the network.

/** @typedef {import("./goalState.mjs").Ctx} Ctx */
/** @typedef {import("./goalState.mjs").GoalRuntime} GoalRuntime */

export const BROWSER_TOOL = "tarvo_open_browser";
export const BROWSER_OPEN_EVENT = "TARVO_BROWSER_OPEN:";
export const MAX_URL_CHARS = 2048;

const EXPLICIT_URL_TEXT = "Informe uma URL HTTP/HTTPS explícita, com até 2048 caracteres.";
const NO_CREDENTIALS_TEXT = "O browser aceita URLs HTTP/HTTPS sem credenciais.";
// Addresses that mean "this machine" but that the panel cannot open as such.
const LOCAL_HOSTS = new Set(["localhost", "0.0.0.0", "[::]"]);

/**
 * An explicit http(s) address without credentials, the local host names
 * turned into 127.0.0.1; throws the refusal's text.
 * @param {unknown} input
 */
export function normalizeInternalBrowserUrl(input) {
  const text = typeof input === "string" ? input.trim() : "";
  if (text.length > MAX_URL_CHARS || !/^https?:\/\//i.test(text)) throw new Error(EXPLICIT_URL_TEXT);
  const url = new URL(text);
  if ((url.protocol !== "http:" && url.protocol !== "https:") || url.username || url.password) {
    throw new Error(NO_CREDENTIALS_TEXT);
  }
  if (LOCAL_HOSTS.has(url.hostname)) url.hostname = "127.0.0.1";
  return url.href;
}

const DESCRIPTION = "Abre uma URL HTTP ou HTTPS no browser interno do Tarvo e mostra o painel dele, sem registrar servidor MCP nem reconectar. " +
  "Para abrir um app, primeiro inicie o servidor com bash, espere a URL responder e só então chame esta ferramenta com a URL local real. " +
  "Ela não abre um browser externo, não inicia servidores e não prova que a página carregou: confira o painel antes de afirmar sucesso. " +
  "Não use para OAuth de provedores nem para logins.";

/** @param {string} text */
const failure = (text) => ({ content: [{ type: "text", text }], isError: true });

/**
 * @param {GoalRuntime} rt @param {string} toolCallId @param {{ url: string }} params
 * @param {AbortSignal | undefined} signal @param {Ctx} ctx
 */
export function openInternalBrowser(rt, toolCallId, params, signal, ctx) {
  let url;
  try {
    url = normalizeInternalBrowserUrl(params?.url);
  } catch (error) {
    return failure(error instanceof Error ? error.message : String(error));
  }
  if (signal?.aborted) return failure("A abertura foi cancelada antes do envio.");
  const requestId = `${rt.browserNamespace}:${toolCallId}`;
  rt.info(ctx, BROWSER_OPEN_EVENT + JSON.stringify({ schema: 1, id: requestId, url }));
  return {
    content: [{
      type: "text",
      text: `Solicitação enviada ao browser interno do Tarvo: ${url}. O painel exibirá a página ou o erro de navegação. Isto não confirma que o servidor respondeu ou que a página carregou.`,
    }],
    details: { status: "requested", destination: "tarvo", url, requestId },
  };
}

/** @param {any} zevo @param {GoalRuntime} rt */
export function registerBrowserTool(zevo, rt) {
  const z = zevo.zod;
  zevo.registerTool({
    name: BROWSER_TOOL,
    label: "Abrir app dentro do Tarvo",
    description: DESCRIPTION,
    parameters: z.object({ url: z.string().min(1).max(MAX_URL_CHARS) }),
    execute: async (/** @type {string} */ toolCallId, /** @type {any} */ params, /** @type {AbortSignal} */ signal,
      /** @type {unknown} */ onUpdate, /** @type {Ctx} */ ctx) => openInternalBrowser(rt, toolCallId, params, signal, ctx),
  });
}
