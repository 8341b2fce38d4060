// What the integrations page says about RTK, uv and ai-memory, worked out
// from the native statuses: which RTK actions make sense now and why, each
// ai-memory ownership state in words, and which managed actions this
// platform offers (the statuses say whether it supports them).
import type { AiMemoryStatus, RtkStatus, UvStatus } from "../client/integrations_types";

export type Tone = "ok" | "warn" | "error" | "muted";

export interface RtkView {
  headline: string;
  detail: string;
  tone: Tone;
  canConnect: boolean;
  canDisconnect: boolean;
}

export function toolLine(found: string | null, version: string | null, answered: boolean): string {
  if (!found) return "não encontrado";
  if (!answered || !version) return `${found} (sem versão)`;
  return `${found} — versão ${version}`;
}

export function rtkView(status: RtkStatus | null): RtkView {
  const none = { canConnect: false, canDisconnect: false };
  if (!status) return { headline: "Verificando…", detail: "", tone: "muted", ...none };
  if (!status.binaryPath) {
    return {
      headline: "RTK não encontrado",
      detail: "Instale o RTK e reabra o Tarvo para que ele apareça no PATH.",
      tone: "muted",
      ...none,
    };
  }
  if (!status.vundSupported) {
    return {
      headline: "Perfil não suportado",
      detail: "O RTK oficial configura só o perfil padrão do Vund. Perfis nomeados e ZEVO_CONFIG_DIR precisam de configuração manual.",
      tone: "warn",
      ...none,
    };
  }
  if (status.vundStateConflict) {
    return {
      headline: "Conflito nos arquivos de recuperação",
      detail:
        "O estado ou o backup do RTK ao lado da extensão foram alterados fora do Tarvo. Nada será sobrescrito: revise à mão os arquivos .tarvo-state.json e .tarvo-original.",
      tone: "error",
      ...none,
    };
  }
  if (status.vundPartialRecovery) {
    return {
      headline: "Tentativa incompleta",
      detail: "Uma conexão falhou e a restauração automática não terminou. Desconectar põe de volta a extensão anterior.",
      tone: "warn",
      canConnect: false,
      canDisconnect: true,
    };
  }
  if (status.vundSetupPending) {
    return {
      headline: "Configuração interrompida",
      detail: "O Tarvo parou enquanto o RTK rodava, antes de a extensão mudar. Conectar retoma; desconectar desfaz.",
      tone: "warn",
      canConnect: true,
      canDisconnect: true,
    };
  }
  if (status.vundManagedByTarvo) {
    return {
      headline: "Conectado pelo Tarvo",
      detail: "Desconectar restaura byte a byte a extensão que havia antes (ou a remove, se não havia nenhuma).",
      tone: "ok",
      canConnect: false,
      canDisconnect: true,
    };
  }
  if (status.vundConfigured) {
    return {
      headline: "Configurado fora do Tarvo",
      detail: "A extensão do RTK já está no agente, mas não foi o Tarvo que a gravou; ela é mantida como está.",
      tone: "ok",
      ...none,
    };
  }
  return {
    headline: "Não conectado",
    detail: "Conectar guarda uma cópia exata da extensão atual e roda a configuração oficial do RTK para o Vund.",
    tone: "muted",
    canConnect: true,
    canDisconnect: false,
  };
}

export function uvLine(status: UvStatus | null): string {
  if (!status) return "Verificando…";
  return toolLine(status.binaryPath, status.version, status.version !== null);
}

// The ai-memory connection in one sentence, most specific state first.
export function aiMemoryConnection(status: AiMemoryStatus | null): { text: string; tone: Tone } {
  if (!status) return { text: "Verificando…", tone: "muted" };
  if (status.vundStateConflict) {
    return { text: "Os arquivos de posse da conexão não batem com o disco; revise-os à mão.", tone: "error" };
  }
  if (status.vundPartialRecovery) return { text: "Uma configuração gerenciada ficou incompleta.", tone: "warn" };
  if (status.vundSetupPending) return { text: "Uma configuração gerenciada começou e não terminou.", tone: "warn" };
  if (status.vundManagedByTarvo) return { text: "Conectado ao agente por uma configuração gerenciada.", tone: "ok" };
  if (status.vundExternalConfig) {
    return {
      text: status.vundConfigured
        ? "Conectado ao agente por uma configuração feita fora do Tarvo."
        : "Há uma configuração do ai-memory no agente feita fora do Tarvo, incompleta ou apontando para outro endereço.",
      tone: status.vundConfigured ? "ok" : "warn",
    };
  }
  if (status.vundConfigured) return { text: "Conectado ao agente.", tone: "ok" };
  return { text: "Não conectado ao agente.", tone: "muted" };
}

// A button that may be shown disabled, with the reason in one line.
export interface Action {
  enabled: boolean;
  reason: string | null;
}

const WAITING: Action = { enabled: false, reason: null };

const INSTALL_ELSEWHERE: Record<"rtk" | "uv", string> = {
  rtk: "A instalação gerenciada do RTK existe só no Windows; aqui, instale o RTK pelo guia oficial e reabra o Tarvo.",
  uv: "A instalação gerenciada do uv existe só no Windows x64; aqui, instale o uv pelo guia oficial e reabra o Tarvo.",
};

// The managed install or update of RTK or uv: only where the status says
// the installer is supported.
export function managedInstall(tool: "rtk" | "uv", status: { supported: boolean } | null): Action {
  if (!status) return WAITING;
  return status.supported ? { enabled: true, reason: null } : { enabled: false, reason: INSTALL_ELSEWHERE[tool] };
}

export interface AiMemoryActions {
  connect: Action;
  update: Action;
  disconnect: Action;
  // The one line under the three buttons.
  reason: string | null;
}

// The managed ai-memory connection: set up, updated and taken back only
// where the status says it is supported, and "Desconectar" only for a
// connection Tarvo made (or left half made).
export function aiMemoryActions(status: AiMemoryStatus | null): AiMemoryActions {
  if (!status) return { connect: WAITING, update: WAITING, disconnect: WAITING, reason: null };
  if (!status.supported) {
    const reason = "A conexão gerenciada do ai-memory existe só no Windows x64; aqui, configure-a pela documentação oficial do ai-memory.";
    const off = { enabled: false, reason };
    return { connect: off, update: off, disconnect: off, reason };
  }
  const owned = status.vundManagedByTarvo || status.vundSetupPending || status.vundPartialRecovery;
  const none = "Não há conexão feita pelo Tarvo para desconectar ou atualizar.";
  return {
    connect: { enabled: !status.vundManagedByTarvo && !status.vundStateConflict, reason: null },
    update: owned ? { enabled: true, reason: null } : { enabled: false, reason: none },
    disconnect: owned ? { enabled: true, reason: null } : { enabled: false, reason: none },
    reason: owned ? null : none,
  };
}

// A fresh request id for a cancellable operation.
export function newRequestId(): string {
  return crypto.randomUUID();
}
