// @ts-check
// The permission extension loaded into every chat agent and Builder worker:
// on each tool call it reads the project's policy file anew, decides, and
// lets the call run, stops it with a reason the agent can read, or asks the
// user. "Sempre neste projeto" stores a grant rule in the same file, under
// the kernel lock that the app's save takes too, and is offered only for a
// rule that the file keeps. A file that is there but is no policy fails
// closed, by the app's own rule: every call asks, and a worker, which
// cannot ask, refuses. An edit that reaches the policy itself is asked for
// whatever the policy says, and a worker refuses it.
import {
  closeSync,
  constants,
  fstatSync,
  fsyncSync,
  lstatSync,
  openSync,
  realpathSync,
  renameSync,
  statSync,
  unlinkSync,
  writeSync,
} from "node:fs";
import { homedir } from "node:os";
import { basename, dirname, join, resolve, sep } from "node:path";

import { readBounded } from "./boundedRead.mjs";
import { flockFd } from "./flock.mjs";
import {
  addRule,
  classifyToolCall,
  damagedPolicy,
  decide,
  describeCall,
  grantFor,
  normalizePolicy,
  policyFromBytes,
} from "./permissionPolicy.mjs";

export const PERMISSION_CHOICES = Object.freeze(["Permitir uma vez", "Sempre neste projeto", "Negar"]);

export const DAMAGED_NOTICE =
  "A política de permissões deste projeto está danificada: cada ação pede aprovação até que ela seja salva de novo em Configurações > Permissões.";
export const DAMAGED_REASON =
  "A política de permissões deste projeto está danificada e aqui não há como pedir aprovação; nenhuma ação é liberada até que ela seja salva de novo em Configurações > Permissões.";

const [ALLOW_ONCE, ALWAYS, DENY] = PERMISSION_CHOICES;

// Far beyond any policy a person writes; the app's reader takes no more.
const MAX_POLICY_FILE_BYTES = 16 * 1024 * 1024;

// Nothing at the name, in a folder that is there or not made yet. A
// dangling link, or a file where the folder should be, hides a policy.
function nothingThere(error, file) {
  if (/** @type {NodeJS.ErrnoException} */ (error)?.code !== "ENOENT") return false;
  const folder = dirname(file);
  try {
    lstatSync(folder);
  } catch (missing) {
    return /** @type {NodeJS.ErrnoException} */ (missing)?.code === "ENOENT";
  }
  try {
    return statSync(folder).isDirectory();
  } catch {
    return false;
  }
}

/**
 * The policy in `file`, and whether the file is damaged: the same rule as the
 * app's reader. The read never waits on a FIFO, never follows a link at the
 * name and never takes more than the bound.
 * @param {string} file
 */
export function readPolicyFile(file) {
  if (!file) return { policy: normalizePolicy(null), damaged: false };
  let bytes;
  try {
    bytes = readBounded(file, MAX_POLICY_FILE_BYTES, { follow: false });
  } catch (error) {
    if (nothingThere(error, file)) return { policy: normalizePolicy(null), damaged: false };
    return { policy: damagedPolicy(), damaged: true };
  }
  return policyFromBytes(bytes);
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
    // The app's own save makes it its owner's alone: a grant keeps it so.
    const fd = openSync(temporary, "wx", 0o600);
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

// The app's save holds the lock for the milliseconds of its own read and
// write; a grant waits this long for it, then is not stored.
const POLICY_LOCK_WAIT_SECONDS = 5;

/**
 * Takes the kernel lock that the app's save of the policy takes too, an
 * flock on "<file>.lock", and answers the descriptor that holds it until it
 * is closed; the kernel lets it go should the agent die first. Node has no
 * flock of its own: flock(1) locks the descriptor it inherits, which shares
 * this open of the file, and exits, and the lock stays with the open.
 * @param {string} file @param {number} waitSeconds
 * @returns {Promise<number>}
 */
async function lockPolicy(file, waitSeconds) {
  const fd = openSync(`${file}.lock`, constants.O_RDWR | constants.O_CREAT | constants.O_NOFOLLOW, 0o600);
  try {
    if (!fstatSync(fd).isFile()) throw new Error(`${file}.lock is not a regular file`);
    const got = await flockFd(fd, waitSeconds);
    if (got !== "held") throw new Error(`the lock of ${file} was not taken (flock: ${got})`);
    return fd;
  } catch (error) {
    closeSync(fd);
    throw error;
  }
}

/**
 * Adds `grant` to the policy in `file` and stores it, all under the policy's
 * lock: the grant joins the policy as it is now, never one read before a
 * save of the settings screen or another agent's grant. A damaged file is
 * left alone (false). Throws when the lock is not had in time or the file
 * cannot be stored; nothing is written then.
 * @param {string} file
 * @param {import("./permissionPolicy.mjs").Rule} grant
 * @param {{ lockWaitSeconds?: number, beforeWrite?: () => unknown }} [options]
 *   `beforeWrite` runs under the lock between the read and the write; for tests only.
 * @returns {Promise<boolean>}
 */
export async function storeGrant(file, grant, { lockWaitSeconds = POLICY_LOCK_WAIT_SECONDS, beforeWrite } = {}) {
  const lock = await lockPolicy(file, lockWaitSeconds);
  try {
    const current = readPolicyFile(file);
    if (current.damaged) return false;
    if (beforeWrite) await beforeWrite();
    savePolicy(file, addRule(current.policy, grant));
    return true;
  } finally {
    closeSync(lock);
  }
}

// The forms a folder is named by: as written and, when it is there, with
// its links resolved.
function folderForms(folder) {
  const forms = [resolve(folder)];
  try {
    forms.push(realpathSync(folder));
  } catch {
    // not there (yet)
  }
  return forms;
}

// A path the agent wrote as it reads from its folder ("~/" for the home
// folder): as written, through its folder's links, and through its own
// when it is a link (a write follows it).
function targetForms(target) {
  const written = resolve(target.startsWith("~/") ? join(homedir(), target.slice(2)) : target);
  const forms = [...folderForms(written), ...folderForms(dirname(written)).map((folder) => join(folder, basename(written)))];
  return [...new Set(forms)];
}

// Whether `inner` is `outer` or lies beneath it.
function within(inner, outer) {
  return inner === outer || inner.startsWith(outer.endsWith(sep) ? outer : outer + sep);
}

// Whether an edit call reaches the policy: its target is the policy's
// folder, beneath it or a folder above it (a policy gone reads as "livre"),
// or any text it carries names the policy file (a patch names its files in
// its body). Letting such an edit through would let the agent grant itself
// what the user is asked for.
function touchesPolicy(call, input, policyFile) {
  if (!policyFile || call.capability !== "edit") return false;
  const name = basename(policyFile);
  if (JSON.stringify(input ?? null).includes(name)) return true;
  if (!call.target) return false;
  const folders = folderForms(dirname(policyFile));
  return targetForms(call.target).some((target) =>
    folders.some((folder) => within(target, folder) || within(folder, target)));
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
    const { policy, damaged } = readPolicyFile(policyFile);
    const ui = ctx?.ui;
    if (damaged) {
      if (worker) return block(DAMAGED_REASON);
      if (typeof ui?.notify === "function") ui.notify(DAMAGED_NOTICE, "warning");
    }
    const guarded = touchesPolicy(call, event?.input, policyFile);
    const decided = damaged ? "ask" : decide(policy, call, role).decision;
    const decision = guarded && decided !== "deny" ? "ask" : decided;
    // Nobody can answer inside a headless worker, so "ask" runs there; an
    // edit of the policy does not.
    if (decision === "allow" || (worker && decision === "ask" && !guarded)) return undefined;

    const description = describeCall(call);
    if (decision === "deny") {
      if (typeof ui?.notify === "function") ui.notify(`Bloqueado: ${description}`, "warning");
      return block(
        `A política de permissões deste projeto não permite ${description}. Peça ao usuário para liberar em Configurações > Permissões, ou siga sem essa ação.`,
      );
    }
    if (typeof ui?.select !== "function" || worker) {
      return block(`Esta ação precisa de aprovação do usuário (${description}), e não há interface para pedir agora.`);
    }

    // A grant the file would not keep, or one that would cover more than
    // this call, is never offered: the call can only run once.
    const choices = grantFor(call) && !guarded ? [...PERMISSION_CHOICES] : [ALLOW_ONCE, DENY];
    let choice;
    try {
      // The whole command or path: "Permitir" lets all of it run, not only
      // what a message shows of it.
      choice = await ui.select(`O agente quer ${describeCall(call, true)}. Permitir?`, choices);
    } catch {
      choice = undefined;  // a prompt that failed is no permission
    }
    if (!choices.includes(choice)) choice = DENY;
    if (choice === ALLOW_ONCE) return undefined;
    if (choice === ALWAYS) {
      // A damaged file is left for the settings screen to rewrite, so that
      // it still shows as damaged there: the call runs this once.
      const grant = grantFor(call);
      if (policyFile && !damaged && grant) {
        try {
          await storeGrant(policyFile, grant);
        } catch {
          // The call still runs this once and is asked about again next time.
        }
      }
      return undefined;
    }
    return block(`O usuário negou: ${description}. Não tente de novo; siga sem essa ação ou pergunte o que fazer.`);
  });
}
