import { describe, expect, it } from "vitest";
import type { AiMemoryStatus, RtkStatus } from "../client/integrations_types";
import { aiMemoryActions, aiMemoryConnection, managedInstall, rtkView, toolLine } from "./integrations";

const rtk: RtkStatus = {
  supported: false,
  wingetAvailable: false,
  version: "0.23.0",
  binaryPath: "/usr/bin/rtk",
  onCurrentPath: true,
  vundSupported: true,
  vundExtensionPath: "/h/.vund/agent/extensions/rtk.ts",
  vundConfigured: false,
  vundManagedByTarvo: false,
  vundSetupPending: false,
  vundPartialRecovery: false,
  vundStateConflict: false,
};

const ai: AiMemoryStatus = {
  supported: false,
  installed: true,
  managed: false,
  version: "1.4.2",
  binaryPath: "/usr/bin/ai-memory",
  serverReachable: false,
  vundConfigured: false,
  vundManagedByTarvo: false,
  vundSetupPending: false,
  vundPartialRecovery: false,
  vundExternalConfig: false,
  vundStateConflict: false,
};

describe("RTK actions by state", () => {
  const table: [string, Partial<RtkStatus>, string, boolean, boolean][] = [
    ["missing", { binaryPath: null }, "RTK não encontrado", false, false],
    ["named profile", { vundSupported: false }, "Perfil não suportado", false, false],
    ["conflict beats the rest", { vundStateConflict: true, vundManagedByTarvo: true }, "Conflito nos arquivos de recuperação", false, false],
    ["partial", { vundPartialRecovery: true }, "Tentativa incompleta", false, true],
    ["pending", { vundSetupPending: true }, "Configuração interrompida", true, true],
    ["managed", { vundManagedByTarvo: true, vundConfigured: true }, "Conectado pelo Tarvo", false, true],
    ["by hand", { vundConfigured: true }, "Configurado fora do Tarvo", false, false],
    ["fresh", {}, "Não conectado", true, false],
  ];
  it.each(table)("%s", (_, change, headline, connect, disconnect) => {
    const view = rtkView({ ...rtk, ...change });
    expect([view.headline, view.canConnect, view.canDisconnect]).toEqual([headline, connect, disconnect]);
  });
  it("waits for a status", () => expect(rtkView(null).canConnect).toBe(false));
});

describe("ai-memory connection", () => {
  const table: [Partial<AiMemoryStatus>, string][] = [
    [{}, "Não conectado ao agente."],
    [{ vundConfigured: true }, "Conectado ao agente."],
    [{ vundConfigured: true, vundExternalConfig: true }, "Conectado ao agente por uma configuração feita fora do Tarvo."],
    [{ vundExternalConfig: true }, "Há uma configuração do ai-memory no agente feita fora do Tarvo, incompleta ou apontando para outro endereço."],
    [{ vundManagedByTarvo: true, vundConfigured: true }, "Conectado ao agente por uma configuração gerenciada."],
    [{ vundStateConflict: true, vundExternalConfig: true }, "Os arquivos de posse da conexão não batem com o disco; revise-os à mão."],
  ];
  it.each(table)("%o", (change, text) => expect(aiMemoryConnection({ ...ai, ...change }).text).toBe(text));
});

describe("tool lines", () => {
  it("names the place and the version", () => {
    expect(toolLine(null, null, false)).toBe("não encontrado");
    expect(toolLine("/bin/uv", null, false)).toBe("/bin/uv (sem versão)");
    expect(toolLine("/bin/uv", "0.5.11", true)).toBe("/bin/uv — versão 0.5.11");
  });
});

describe("managed actions follow what the platform supports", () => {
  it("installers: disabled with the reason where unsupported, waiting for a status", () => {
    expect(managedInstall("uv", null)).toEqual({ enabled: false, reason: null });
    expect(managedInstall("rtk", { supported: true })).toEqual({ enabled: true, reason: null });
    const uv = managedInstall("uv", { supported: false });
    expect(uv.enabled).toBe(false);
    expect(uv.reason).toContain("só no Windows x64");
    expect(managedInstall("rtk", { supported: false }).reason).toContain("RTK existe só no Windows");
  });

  const table: [string, Partial<AiMemoryStatus>, boolean, boolean, boolean][] = [
    ["unsupported, even when connected by hand", { vundConfigured: true, vundExternalConfig: true }, false, false, false],
    ["unsupported, even when Tarvo's connection is there", { vundManagedByTarvo: true }, false, false, false],
    ["supported, not connected", { supported: true }, true, false, false],
    ["supported, connected by hand", { supported: true, vundConfigured: true, vundExternalConfig: true }, true, false, false],
    ["supported, Tarvo's connection", { supported: true, vundManagedByTarvo: true, vundConfigured: true }, false, true, true],
    ["supported, half made", { supported: true, vundPartialRecovery: true }, true, true, true],
  ];
  it.each(table)("ai-memory %s", (_, change, connect, update, disconnect) => {
    const actions = aiMemoryActions({ ...ai, ...change });
    expect([actions.connect.enabled, actions.update.enabled, actions.disconnect.enabled]).toEqual([connect, update, disconnect]);
    if (!disconnect) expect(actions.reason).not.toBeNull();
  });

  it("ai-memory waits for a status", () => expect(aiMemoryActions(null).disconnect.enabled).toBe(false));
});
