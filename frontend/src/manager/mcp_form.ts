// The MCP server form: what the native side would refuse is caught at the
// field first (same rules, same texts), and a refusal that still comes back
// is shown at the field that it names.
import type { McpScope, McpTransport, SaveMcpServerRequest } from "../client/mcp_types";

export interface McpForm {
  scope: McpScope;
  name: string;
  transport: McpTransport;
  command: string;
  args: string; // one argument a line
  cwd: string;
  env: string;
  url: string;
  headers: string;
  timeout: string;
}

export type McpField = keyof McpForm | "general";
export type FieldErrors = Partial<Record<McpField, string>>;

export const emptyMcpForm: McpForm = {
  scope: "user",
  name: "",
  transport: "stdio",
  command: "",
  args: "",
  cwd: "",
  env: "",
  url: "",
  headers: "",
  timeout: "",
};

export const NAME_RULE = "use um nome de MCP com 1–100 caracteres: letras, números, ponto, dois-pontos, hífen ou sublinhado";
const ENV_LABEL = "Variáveis de ambiente";
const HEADER_LABEL = "Cabeçalhos";
const HEADER_TOKEN = /^[A-Za-z0-9!#$%&'*+\-.^_|~`]+$/;
const ENV_NAME = /^[A-Za-z0-9\-._]+$/;

export function nameError(name: string): string | null {
  const trimmed = name.trim();
  return /^[A-Za-z0-9.:\-_]{1,100}$/.test(trimmed) ? null : NAME_RULE;
}

// KEY=value lines, numbered from 1 with blank lines counted.
export function keyValueError(text: string, label: string, header: boolean): string | null {
  if (text.trim() === "") return null;
  const seen = new Set<string>();
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; ++i) {
    const line = lines[i].endsWith("\r") ? lines[i].slice(0, -1) : lines[i];
    if (line.trim() === "") continue;
    const n = i + 1;
    const eq = line.indexOf("=");
    if (eq < 0) return `${label}: use CHAVE=valor (linha ${n})`;
    const key = line.slice(0, eq).trim();
    const value = line.slice(eq + 1).trim();
    if (key === "" || value === "") return `${label}: chave e valor são obrigatórios (linha ${n})`;
    if (header ? !HEADER_TOKEN.test(key) || /[\r\n]/.test(value) : !ENV_NAME.test(key)) {
      return header ? `${label}: cabeçalho HTTP inválido (linha ${n})` : `${label}: nome de variável inválido (linha ${n})`;
    }
    if (seen.has(key)) return `${label}: chave duplicada \`${key}\``;
    seen.add(key);
  }
  return null;
}

export function validateMcpForm(form: McpForm): FieldErrors {
  const errors: FieldErrors = {};
  const name = nameError(form.name);
  if (name) errors.name = name;
  if (form.transport === "stdio") {
    if (form.command.trim() === "") errors.command = "informe o comando do servidor stdio";
    const env = keyValueError(form.env, ENV_LABEL, false);
    if (env) errors.env = env;
  } else {
    const url = form.url.trim();
    if (!url.startsWith("http://") && !url.startsWith("https://")) errors.url = "a URL MCP precisa começar com http:// ou https://";
    const headers = keyValueError(form.headers, HEADER_LABEL, true);
    if (headers) errors.headers = headers;
  }
  if (form.timeout.trim() !== "" && !/^\d+$/.test(form.timeout.trim())) errors.timeout = "Informe o tempo limite em milissegundos (um número inteiro).";
  return errors;
}

// The field that a native refusal is about.
export function fieldOfError(text: string): McpField {
  if (text.startsWith(`${ENV_LABEL}:`)) return "env";
  if (text.startsWith(`${HEADER_LABEL}:`)) return "headers";
  if (text.startsWith(NAME_RULE) || text.startsWith("já existe um MCP chamado")) return "name";
  if (text.startsWith("informe o comando")) return "command";
  if (text.startsWith("a URL MCP")) return "url";
  return "general";
}

export function mcpRequest(form: McpForm, binary: string | null, projectPath: string | null): SaveMcpServerRequest {
  const stdio = form.transport === "stdio";
  const args = form.args
    .split("\n")
    .map((a) => a.replace(/\r$/, ""))
    .filter((a) => a.trim() !== "");
  const text = (value: string) => (value.trim() === "" ? null : value);
  return {
    binary,
    scope: form.scope,
    projectPath: form.scope === "project" ? projectPath : null,
    name: form.name,
    transport: form.transport,
    command: stdio ? form.command : null,
    args: stdio && args.length > 0 ? args : null,
    cwd: stdio ? text(form.cwd) : null,
    env: stdio ? text(form.env) : null,
    url: stdio ? null : form.url,
    headers: stdio ? null : text(form.headers),
    timeout: form.timeout.trim() === "" ? null : Number(form.timeout.trim()),
  };
}
