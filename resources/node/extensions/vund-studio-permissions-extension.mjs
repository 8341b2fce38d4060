// @ts-check
// The permission extension loaded into every chat agent and Builder worker:
// on each tool call it reads the project's policy file anew, decides, and
// lets the call run, stops it with a reason the agent can read, or asks the
// user. "Sempre neste projeto" stores a grant rule in the same file.
import { readFileSync, renameSync, unlinkSync, writeFileSync } from "node:fs";

import { addRule, classifyToolCall, decide, describeCall, grantRuleFor, normalizePolicy } from "./permissionPolicy.mjs";

export const PERMISSION_CHOICES = Object.freeze(["Permitir uma vez", "Sempre neste projeto", "Negar"]);

const [ALLOW_ONCE, ALWAYS] = PERMISSION_CHOICES;

function readPolicy(file) {
  if (!file) return normalizePolicy(null);
  try {
    return normalizePolicy(JSON.parse(readFileSync(file, "utf8")));
  } catch {
    return normalizePolicy(null);
  }
}

let saveCounter = 0;

// Replaces the file whole. Every save writes its own temporary name, so two
// grants saved at once never write into one temporary and rename a mix.
function savePolicy(file, policy) {
  saveCounter += 1;
  const temporary = `${file}.${process.pid}.${Date.now().toString(36)}-${saveCounter}-${Math.random().toString(36).slice(2)}.tmp`;
  try {
    writeFileSync(temporary, JSON.stringify(policy, null, 2));
    renameSync(temporary, file);
  } catch (error) {
    try {
      unlinkSync(temporary);
    } catch {
      // nothing was written
    }
    throw error;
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
    const { decision } = decide(readPolicy(policyFile), call, role);
    // Nobody can answer inside a headless worker, so "ask" runs there.
    if (decision === "allow" || (worker && decision === "ask")) return undefined;

    const description = describeCall(call);
    const ui = ctx?.ui;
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
      if (policyFile) {
        try {
          savePolicy(policyFile, addRule(readPolicy(policyFile), grantRuleFor(call)));
        } catch {
          // The call still runs this once and is asked about again next time.
        }
      }
      return undefined;
    }
    return block(`O usuário negou: ${description}. Não tente de novo; siga sem essa ação ou pergunte o que fazer.`);
  });
}
