import { describe, expect, it } from "vitest";
import { emptyMcpForm, fieldOfError, keyValueError, mcpRequest, NAME_RULE, nameError, validateMcpForm } from "./mcp_form";

describe("MCP form rules", () => {
  it.each([
    ["fs", null],
    ["  fs  ", null],
    ["a.b:c-d_e", null],
    ["x".repeat(100), null],
    ["x".repeat(101), NAME_RULE],
    ["", NAME_RULE],
    ["   ", NAME_RULE],
    ["a b", NAME_RULE],
    ["a/b", NAME_RULE],
    ["ação", NAME_RULE],
  ])("name %j", (name, error) => expect(nameError(name)).toBe(error));

  it.each([
    ["", false, null],
    ["A=1\n\nB = 2 \r\n", false, null],
    ["A=1\n\nsem-igual", false, "Variáveis de ambiente: use CHAVE=valor (linha 3)"],
    ["A=", false, "Variáveis de ambiente: chave e valor são obrigatórios (linha 1)"],
    ["A B=1", false, "Variáveis de ambiente: nome de variável inválido (linha 1)"],
    ["A=1\nA=2", false, "Variáveis de ambiente: chave duplicada `A`"],
    ["X-Token=abc\nAuthorization=Bearer x", true, null],
    ["Bad:Header=1", true, "Cabeçalhos: cabeçalho HTTP inválido (linha 1)"],
  ])("lines %j", (text, header, error) =>
    expect(keyValueError(text, header ? "Cabeçalhos" : "Variáveis de ambiente", header)).toBe(error),
  );

  it("checks each transport's own fields", () => {
    expect(validateMcpForm({ ...emptyMcpForm, name: "fs" })).toEqual({ command: "informe o comando do servidor stdio" });
    expect(validateMcpForm({ ...emptyMcpForm, name: "web", transport: "http", url: "ftp://x" })).toEqual({
      url: "a URL MCP precisa começar com http:// ou https://",
    });
    expect(validateMcpForm({ ...emptyMcpForm, name: "web", transport: "sse", url: "https://x", timeout: "3s" }).timeout).toBeTruthy();
  });

  it("places native refusals at their field", () => {
    expect(fieldOfError("Variáveis de ambiente: nome de variável inválido (linha 2)")).toBe("env");
    expect(fieldOfError("Cabeçalhos: chave duplicada `A`")).toBe("headers");
    expect(fieldOfError("já existe um MCP chamado `fs` neste escopo")).toBe("name");
    expect(fieldOfError("a configuração MCP está sendo alterada por outro processo; tente novamente")).toBe("general");
  });

  it("builds the request of the chosen transport only", () => {
    const form = { ...emptyMcpForm, scope: "project" as const, name: "fs", command: "npx", args: "-y\n\n@x/fs\n", env: "A=1", url: "https://dropped", timeout: "5000" };
    expect(mcpRequest(form, null, "/p")).toEqual({
      binary: null,
      scope: "project",
      projectPath: "/p",
      name: "fs",
      transport: "stdio",
      command: "npx",
      args: ["-y", "@x/fs"],
      cwd: null,
      env: "A=1",
      url: null,
      headers: null,
      timeout: 5000,
    });
    const remote = mcpRequest({ ...emptyMcpForm, name: "w", transport: "http", url: "https://h", command: "dropped" }, "/bin/vund", "/p");
    expect(remote).toMatchObject({ scope: "user", projectPath: null, command: null, args: null, url: "https://h", binary: "/bin/vund" });
  });
});
