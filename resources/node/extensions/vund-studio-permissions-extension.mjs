// @ts-check
// The permission extension loaded into every chat agent and Builder worker:
// on each tool call it reads the project's policy file anew, decides, and
// lets the call run, stops it with a reason the agent can read, or asks the
// user. "Sempre neste projeto" stores a grant rule in the same file. A file
// that is there but cannot be read or parsed fails closed: every call asks,
// and a worker, which cannot ask, refuses.
import { closeSync, fsyncSync, openSync, readFileSync, renameSync, unlinkSync, writeSync } from "node:fs";
import { dirname } from "node:path";

import {
  addRule,
  CAPABILITIES,
  classifyToolCall,
  decide,
  describeCall,
  grantRuleFor,
  normalizePolicy,
} from "./permissionPolicy.mjs";

export const PERMISSION_CHOICES = Object.freeze(["Permitir uma vez", "Sempre neste projeto", "Negar"]);

export const DAMAGED_NOTICE =
  "A política de permissões deste projeto está danificada: cada ação pede aprovação até que ela seja salva de novo em Configurações > Permissões.";
export const DAMAGED_REASON =
  "A política de permissões deste projeto está danificada e aqui não há como pedir aprovação; nenhuma ação é liberada até que ela seja salva de novo em Configurações > Permissões.";

const [ALLOW_ONCE, ALWAYS] = PERMISSION_CHOICES;

// What a damaged file stands for: every call asks.
function strictPolicy() {
  return normalizePolicy({ defaults: Object.fromEntries(CAPABILITIES.map((capability) => [capability, "ask"])) });
}

// The policy, and whether its file is there but cannot be read or parsed
// (a power cut can leave it empty): that fails closed, where a file that
// is missing means the default.
function readPolicy(file) {
  if (!file) return { policy: normalizePolicy(null), damaged: false };
  let bytes;
  try {
    bytes = readFileSync(file);
  } catch (error) {
    const code = /** @type {NodeJS.ErrnoException} */ (error)?.code;
    const missing = code === "ENOENT" || code === "ENOTDIR";
    return missing ? { policy: normalizePolicy(null), damaged: false } : { policy: strictPolicy(), damaged: true };
  }
  try {
    return { policy: normalizePolicy(JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes))), damaged: false };
  } catch {
    return { policy: strictPolicy(), damaged: true };
  }
}

let saveCounter = 0;

// Replaces the file whole and on the disk: the temporary is synced before
// the rename and the folder after it. Every save writes its own temporary
// name, so two grants saved at once never write into one temporary and
// rename a mix.
function savePolicy(file, policy) {
  saveCounter += 1;
  const temporary = `${file}.${process.pid}.${Date.now().toString(36)}-${saveCounter}-${Math.random().toString(36).slice(2)}.tmp`;
  try {
    const fd = openSync(temporary, "wx");
    try {
      writeSync(fd, JSON.stringify(policy, null, 2));
      fsyncSync(fd);
    } finally {
      closeSync(fd);
    }
    renameSync(temporary, file);
  } catch (error) {
    try {
      unlinkSync(temporary);
    } catch {
      // nothing was written
    }
    throw error;
  }
  const folder = openSync(dirname(file), "r");
  try {
    fsyncSync(folder);
  } finally {
    closeSync(folder);
  }
}

function block(reason) {
  return { block: true, reason };
}

export default function registerPermissionsExtension(zevo) {
  const policyFile = process.env.TARVO_PERMISSIONS_FILE || "";
  const role = process.env.TARVO_PERMISSIONS_ROLE || null;
  const worker = process.env.TARVO_PERMISSIONS_WORKER === "1";

  zevo.on("tool_call", async (event, ctx) => {
    const call = classifyToolCall(event?.toolName, event?.input);
    const { policy, damaged } = readPolicy(policyFile);
    const ui = ctx?.ui;
    if (damaged) {
      if (worker) return block(DAMAGED_REASON);
      if (typeof ui?.notify === "function") ui.notify(DAMAGED_NOTICE, "warning");
    }
    const { decision } = damaged ? { decision: "ask" } : decide(policy, call, role);
    // Nobody can answer inside a headless worker, so "ask" runs there.
    if (decision === "allow" || (worker && decision === "ask")) return undefined;

    const description = describeCall(call);
    if (decision === "deny") {
      if (typeof ui?.notify === "function") ui.notify(`Bloqueado: ${description}`, "warning");
      return block(
        `A política de permissões deste projeto não permite ${description}. Peça ao usuário para liberar em Configurações > Permissões, ou siga sem essa ação.`,
      );
    }
    if (typeof ui?.select !== "function") {
      return block(`Esta ação precisa de aprovação do usuário (${description}), e não há interface para pedir agora.`);
    }

    let choice;
    try {
      choice = await ui.select(`O agente quer ${description}. Permitir?`, [...PERMISSION_CHOICES]);
    } catch {
      choice = undefined;  // a prompt that failed is no permission
    }
    if (choice === ALLOW_ONCE) return undefined;
    if (choice === ALWAYS) {
      // A damaged file is left for the settings screen to rewrite, so that
      // it still shows as damaged there: the call runs this once.
      const current = policyFile ? readPolicy(policyFile) : null;
      if (current && !current.damaged) {
        try {
          savePolicy(policyFile, addRule(current.policy, grantRuleFor(call)));
        } catch {
          // The call still runs this once and is asked about again next time.
        }
      }
      return undefined;
    }
    return block(`O usuário negou: ${description}. Não tente de novo; siga sem essa ação ou pergunte o que fazer.`);
  });
}
