// @ts-check
// Writes and removals beneath a folder, through folders opened one at a time
// without following a link: a cloned repository may carry a link where the
// map keeps its files (`.tarvo/orvix/.cache`, say), and a write or a removal
// by path would follow it out of the project. Node has no openat, so a name
// inside an open folder is reached through /proc/self/fd/<fd>/<name>, which
// resolves to that very folder. The base itself is the caller's (a project
// root may well be reached through a link). A project's own folders are
// read the same way (openOwnFolder), so that a link a project carries at
// `.vund` does not pass files from elsewhere off as the project's.
//
//   writeFileBeneath(root, ".tarvo/orvix/.cache/scan.json", [text]);
//   removeBeneath(root, ".tarvo/orvix/.cache/worksheets", { recursive: true });
//   const skills = openOwnFolder(project, ".vund/skills");  // for reading
import { spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import {
  closeSync, constants, copyFileSync, fchmodSync, fstatSync, fsyncSync, linkSync, lstatSync, mkdirSync, openSync, readdirSync, realpathSync,
  renameSync, rmdirSync, unlinkSync, writeSync,
} from "node:fs";
import path from "node:path";

const FOLDER = constants.O_RDONLY | constants.O_DIRECTORY;
// By its own path: the agent's PATH is the user's.
const FLOCK = "/usr/bin/flock";
// flock(1) never waits here; this only ends one that hangs.
const FLOCK_LIMIT_MS = 5000;
// A temporary whose writer holds a flock on it while it is open, the one
// kind a sweep of leftovers removes (see removeLeftoversBeneath).
const SWEPT_TEMPORARY = /^locked\.[0-9a-f]{12}\.tmp$/;
const NEW_FILE = constants.O_WRONLY | constants.O_CREAT | constants.O_EXCL | constants.O_NOFOLLOW;

/** The path of `name` inside the open folder `fd`. */
const inside = (/** @type {number} */ fd, /** @type {string} */ name) => "/proc/self/fd/" + fd + "/" + name;

/** The names of a relative path, each a plain name (no "", "." or ".."). */
function namesOf(/** @type {string} */ rel) {
  if (path.isAbsolute(rel)) throw new Error("not a relative path: " + rel);
  const names = rel.split(/[\\/]+/).filter((n) => n !== "" && n !== ".");
  if (names.includes("..")) throw new Error("a path beneath its folder cannot hold '..': " + rel);
  return names;
}

/** The folder that holds `rel` (as a relative path) and its last name. */
function parentOf(/** @type {string} */ rel) {
  const names = namesOf(rel);
  const name = names.pop();
  if (!name) throw new Error("no name in " + rel);
  return { folder: names.join("/"), name };
}

/** The error for a file that changed since the caller read it, left as it is. */
const changedSinceRead = (/** @type {string} */ rel) =>
  Object.assign(new Error(rel + " changed since it was read: it is left as it is"), { code: "ESTALE" });

/** The error for a name on the way that is a link or not a folder. */
function notAFolder(/** @type {string} */ rel, /** @type {unknown} */ e) {
  const code = /** @type {any} */ (e)?.code;
  if (code !== "ELOOP" && code !== "ENOTDIR") return e;
  const error = new Error(rel + " is a link or not a folder: nothing is written through it");
  Object.assign(error, { code });
  return error;
}

/**
 * The folder `rel` beneath `base`, open (the caller closes it). With
 * `create`, missing folders are made on the way, each one's parent synced so
 * that the new name lasts. A link or a file on the way fails (ELOOP or
 * ENOTDIR); a missing folder without `create` fails with ENOENT.
 * @param {string} base @param {string} rel @param {{ create?: boolean }} [options]
 * @returns {number}
 */
export function openFolderBeneath(base, rel, { create = false } = {}) {
  if (create) makeSyncedFolder(path.resolve(base));
  let fd = openSync(base, FOLDER);
  try {
    let walked = "";
    for (const name of namesOf(rel)) {
      walked = walked ? walked + "/" + name : name;
      let next;
      try {
        next = openSync(inside(fd, name), FOLDER | constants.O_NOFOLLOW);
      } catch (e) {
        if (!create || /** @type {any} */ (e).code !== "ENOENT") throw notAFolder(walked, e);
        let made = false;
        try {
          mkdirSync(inside(fd, name));
          made = true;
        } catch (error) {
          if (/** @type {any} */ (error).code !== "EEXIST") throw error;
        }
        try {
          fsyncSync(fd);
        } catch (error) {
          // Left there, it would pass for synced at the next walk, and the
          // disk reports a lost write-back only once.
          if (made) rmdirSync(inside(fd, name));
          throw error;
        }
        try {
          next = openSync(inside(fd, name), FOLDER | constants.O_NOFOLLOW);
        } catch (again) {
          throw notAFolder(walked, again);
        }
      }
      closeSync(fd);
      fd = next;
    }
    return fd;
  } catch (e) {
    closeSync(fd);
    throw e;
  }
}

/**
 * Makes the folder `dir` (absolute) and each missing one above it, each new
 * name synced into its parent, so that a base made for a write (a missing
 * `--out` folder, say) lasts as the write does.
 * @param {string} dir
 */
function makeSyncedFolder(dir) {
  let made = true;
  try {
    mkdirSync(dir);
  } catch (e) {
    const code = /** @type {any} */ (e).code;
    if (code === "EEXIST") return;
    if (code !== "ENOENT") throw e;
    makeSyncedFolder(path.dirname(dir));
    try {
      mkdirSync(dir);
    } catch (again) {
      if (/** @type {any} */ (again).code !== "EEXIST") throw again;
      made = false;
    }
  }
  const parent = openSync(path.dirname(dir), FOLDER);
  try {
    fsyncSync(parent);
  } catch (error) {
    // Left there, it would pass for synced at the next save, and the disk
    // reports a lost write-back only once.
    if (made) {
      try {
        rmdirSync(dir);
      } catch {}
    }
    throw error;
  } finally {
    closeSync(parent);
  }
}

/**
 * The folder `rel` beneath the project folder `root`, open for reading (the
 * caller closes it), by the rule the application keeps for a project's own
 * folders (`.vund/pipelines`, `.vund/skills`): a link on the way counts only
 * where it resolves to a folder strictly inside `root`, and that folder is
 * then walked to by its own names, following no link, so that one swapped in
 * meanwhile fails (ELOOP). A link that leads out fails with EXDEV, one that
 * dangles with ELOOP, a missing folder with ENOENT, a file on the way with
 * ENOTDIR.
 * @param {string} root @param {string} rel
 * @returns {number}
 */
export function openOwnFolder(root, rel) {
  const base = realpathSync(root);
  const within = path.relative(base, weaklyResolved(base, namesOf(rel)));
  if (within === "" || within === ".." || within.startsWith(".." + path.sep) || path.isAbsolute(within)) {
    throw Object.assign(new Error(rel + " leads out of " + root + ": nothing is read through it"), { code: "EXDEV" });
  }
  try {
    return openFolderBeneath(base, within);
  } catch (e) {
    // A link opened as a folder without following it fails with ENOTDIR, as
    // a file does; a link (one that dangles, or swapped in) is told apart.
    const error = /** @type {any} */ (e);
    if (error.code === "ENOTDIR" && linkOnTheWay(base, within)) error.code = "ELOOP";
    throw error;
  }
}

/** Whether a name on the way from `base` to `rel` is a link. @param {string} base @param {string} rel */
function linkOnTheWay(base, rel) {
  let at = base;
  return namesOf(rel).some((name) => {
    at = path.join(at, name);
    try {
      return lstatSync(at).isSymbolicLink();
    } catch {
      return false;
    }
  });
}

/**
 * `names` joined beneath `base` with the links of the longest part that
 * exists resolved, and the rest as it is (a link that dangles stays a name).
 * @param {string} base @param {string[]} names
 */
function weaklyResolved(base, names) {
  for (let n = names.length; n > 0; n--) {
    try {
      return path.join(realpathSync(path.join(base, ...names.slice(0, n))), ...names.slice(n));
    } catch (e) {
      const code = /** @type {any} */ (e).code;
      if (code !== "ENOENT" && code !== "ENOTDIR") throw e;
    }
  }
  return path.join(base, ...names);
}

/** Makes the folder `rel` beneath `base` and every missing one on the way. @param {string} base @param {string} rel */
export function makeFolderBeneath(base, rel) {
  closeSync(openFolderBeneath(base, rel, { create: true }));
}

/**
 * Takes an exclusive flock on the open file `fd` without waiting, through
 * util-linux's flock(1), Node having none: the lock stays with the open
 * file until it is closed, or its process dies. "held", "busy" when
 * another holds it, or "failed" (no flock(1) to run, or it did not answer).
 * @param {number} fd @returns {"held" | "busy" | "failed"}
 */
function flockNow(fd) {
  const run = spawnSync(FLOCK, ["--exclusive", "--nonblock", "3"], {
    stdio: ["ignore", "ignore", "ignore", fd], timeout: FLOCK_LIMIT_MS, killSignal: "SIGKILL",
  });
  return run.error ? "failed" : run.status === 0 ? "held" : run.status === 1 ? "busy" : "failed";
}

/**
 * A new temporary beside `name` in the open folder `dir`, open for writing.
 * With `swept`, one a sweep of leftovers may remove once its writer is
 * gone, which the flock held on it until it is closed proves; one a sweep
 * locked first (it is removing it) gives way to another name. Without
 * flock(1), or unswept, its name holds our pid and no sweep removes it.
 * @param {number} dir @param {string} name @param {boolean} swept
 * @returns {{ tmp: string, fd: number }}
 */
function newTemporary(dir, name, swept) {
  for (let attempt = 0; swept && attempt < 3; attempt++) {
    const tmp = name + ".locked." + randomBytes(6).toString("hex") + ".tmp";
    const fd = openSync(inside(dir, tmp), NEW_FILE, 0o666);
    const lock = flockNow(fd);
    if (lock === "held") return { tmp, fd };
    closeSync(fd);
    if (lock === "failed") {
      unlinkSync(inside(dir, tmp));
      break;
    }
  }
  const tmp = name + "." + process.pid + "." + randomBytes(6).toString("hex") + ".tmp";
  return { tmp, fd: openSync(inside(dir, tmp), NEW_FILE, 0o666) };
}

/**
 * Replaces the file `rel` beneath `base` with the pieces given (strings as
 * UTF-8), on the disk before it returns: a temporary sibling made afresh
 * (with the old file's permission bits), synced, renamed over the file, and
 * the folder synced. Missing folders on
 * the way are made. A failure leaves the previous file as it was. With
 * `exclusive` the file must not exist yet (EEXIST): see publishOnce. With
 * `unchanged`, asked with the name's path in the folder held open right
 * before the rename, a file others write too is not replaced when it
 * changed since the caller read it: false leaves it as it is and fails
 * with ESTALE. With `swept`, the temporary is one that removeLeftoversBeneath
 * removes should this process die before the rename.
 * @param {string} base @param {string} rel @param {Iterable<string | Uint8Array>} pieces
 * @param {{ exclusive?: boolean, unchanged?: (at: string) => boolean, swept?: boolean }} [options]
 */
export function writeFileBeneath(base, rel, pieces, { exclusive = false, unchanged, swept = false } = {}) {
  const { folder, name } = parentOf(rel);
  const dir = openFolderBeneath(base, folder, { create: true });
  let tmp = "";
  let fd = -1;
  try {
    ({ tmp, fd } = newTemporary(dir, name, swept));
    // The replacement keeps who may read the file: a private one stays private.
    const old = modeOf(dir, name);
    if (old !== null) fchmodSync(fd, old);
    for (const piece of pieces) {
      const bytes = typeof piece === "string" ? Buffer.from(piece) : piece;
      for (let at = 0; at < bytes.length;) at += writeSync(fd, bytes, at, bytes.length - at);
    }
    fsyncSync(fd);
    if (unchanged && !unchanged(inside(dir, name))) throw changedSinceRead(rel);
    if (exclusive) publishOnce(dir, tmp, name);
    else renameSync(inside(dir, tmp), inside(dir, name));
    // Closed only once renamed: the temporary's flock lasts as long as its name.
    closeSync(fd);
    fd = -1;
    fsyncSync(dir);
  } catch (e) {
    if (fd >= 0) closeSync(fd);
    try {
      if (tmp) unlinkSync(inside(dir, tmp));
    } catch {}
    throw e;
  } finally {
    closeSync(dir);
  }
}

/**
 * The permission bits of the regular file `name` of the open folder `dir`;
 * null when there is none (nothing, or a link, which is replaced, never
 * followed).
 * @param {number} dir @param {string} name @returns {number | null}
 */
function modeOf(dir, name) {
  try {
    const st = lstatSync(inside(dir, name));
    return st.isFile() ? st.mode & 0o7777 : null;
  } catch (e) {
    if (/** @type {any} */ (e).code === "ENOENT") return null;
    throw e;
  }
}

/**
 * The folder `folder` beneath `base` opened, or null where it (or one on
 * the way) is missing: nothing there to remove.
 * @param {string} base @param {string} folder @returns {number | null}
 */
function folderIfThere(base, folder) {
  try {
    return openFolderBeneath(base, folder);
  } catch (e) {
    if (/** @type {any} */ (e).code === "ENOENT") return null;
    throw e;
  }
}

/**
 * Removes the temporaries that swept writes of the file `rel` beneath `base`
 * (writeFileBeneath's "<name>.locked.<hex>.tmp") left when their process was
 * killed: in a user's codebase git would show them, and `git add -A` would
 * take in what they copy. Only one whose flock we take is removed: its
 * writer's lock went with its process, wherever that ran (a pid would not
 * tell: another pid namespace's, or one reused). A folder on the way that
 * is missing leaves nothing to remove.
 * @param {string} base @param {string} rel
 */
export function removeLeftoversBeneath(base, rel) {
  const { folder, name } = parentOf(rel);
  const dir = folderIfThere(base, folder);
  if (dir === null) return;
  try {
    for (const entry of readdirSync(inside(dir, "."))) {
      if (entry.startsWith(name + ".") && SWEPT_TEMPORARY.test(entry.slice(name.length + 1))) removeUnheld(dir, entry);
    }
  } finally {
    closeSync(dir);
  }
}

/**
 * Removes the temporary `entry` of the open folder `dir` when we can take
 * its flock, held through the removal: a writer that made it and has not
 * locked it yet finds it held and takes another name.
 * @param {number} dir @param {string} entry
 */
function removeUnheld(dir, entry) {
  let fd;
  try {
    fd = openSync(inside(dir, entry), constants.O_RDONLY | constants.O_NOFOLLOW | constants.O_NONBLOCK);
  } catch (e) {
    if (["ENOENT", "ELOOP"].includes(/** @type {any} */ (e).code)) return;
    throw e;
  }
  try {
    if (!fstatSync(fd).isFile() || flockNow(fd) !== "held") return;
    unlinkSync(inside(dir, entry));
  } catch (e) {
    if (/** @type {any} */ (e).code !== "ENOENT") throw e;
  } finally {
    closeSync(fd);
  }
}

/**
 * Adds `text` (UTF-8) at the end of the file `rel` beneath `base`, made when
 * missing (a link at the name is refused, never written through; a FIFO,
 * device or socket there with EINVAL, never waited on or written into; a
 * file with other names, hard links, with EMLINK), on the disk before it
 * returns. For files others write too (a repository's
 * info/exclude): an append keeps what they added since the caller read the
 * file, where a replacement made from that read would drop it.
 * @param {string} base @param {string} rel @param {string} text
 */
export function appendFileBeneath(base, rel, text) {
  const { folder, name } = parentOf(rel);
  const dir = openFolderBeneath(base, folder, { create: true });
  try {
    const fd = openRegularForAppend(dir, name);
    try {
      const bytes = Buffer.from(text);
      for (let at = 0; at < bytes.length;) at += writeSync(fd, bytes, at, bytes.length - at);
      fsyncSync(fd);
    } finally {
      closeSync(fd);
    }
    fsyncSync(dir);
  } finally {
    closeSync(dir);
  }
}

/**
 * The regular file `name` of the open folder `dir`, open for appending, made
 * when missing, that has no other name. O_NONBLOCK: a FIFO without a reader
 * fails at once (ENXIO) instead of waiting for one; with one it opens, and is
 * refused with the rest that is not a regular file.
 * @param {number} dir @param {string} name @returns {number}
 */
function openRegularForAppend(dir, name) {
  const flags = constants.O_WRONLY | constants.O_APPEND | constants.O_CREAT | constants.O_NOFOLLOW | constants.O_NONBLOCK;
  const notAFile = () => Object.assign(new Error(name + " is not a regular file: nothing is written into it"), { code: "EINVAL" });
  let fd;
  try {
    fd = openSync(inside(dir, name), flags, 0o666);
  } catch (e) {
    throw /** @type {any} */ (e).code === "ENXIO" ? notAFile() : e;
  }
  try {
    const st = fstatSync(fd);
    if (!st.isFile()) throw notAFile();
    // The bytes would reach the file under its other names too, wherever they are.
    if (st.nlink > 1) throw Object.assign(new Error(name + " has other names (hard links): nothing is appended to it"), { code: "EMLINK" });
  } catch (e) {
    closeSync(fd);
    throw e;
  }
  return fd;
}

/**
 * Puts the synced temporary `tmp` of the open folder `dir` at `name` only
 * where nothing is yet (EEXIST otherwise): as a hard link, so that the file
 * appears whole or not at all. A file system without hard links (FAT, exFAT)
 * gets the bytes copied into the name made exclusively, then synced.
 * @param {number} dir @param {string} tmp @param {string} name
 */
function publishOnce(dir, tmp, name) {
  try {
    linkSync(inside(dir, tmp), inside(dir, name));
  } catch (e) {
    if (!["EPERM", "ENOTSUP", "EOPNOTSUPP", "ENOSYS"].includes(/** @type {any} */ (e).code)) throw e;
    copyFileSync(inside(dir, tmp), inside(dir, name), constants.COPYFILE_EXCL);
    const fd = openSync(inside(dir, name), constants.O_RDONLY | constants.O_NOFOLLOW);
    try {
      fsyncSync(fd);
    } finally {
      closeSync(fd);
    }
  }
  unlinkSync(inside(dir, tmp));
}

/**
 * A new file `rel` beneath `base`, open for writing (the caller closes it):
 * whatever stood at the name, a link included, is removed first and never
 * written through. Missing folders on the way are made.
 * @param {string} base @param {string} rel
 * @returns {number}
 */
export function openNewFileBeneath(base, rel) {
  const { folder, name } = parentOf(rel);
  const dir = openFolderBeneath(base, folder, { create: true });
  try {
    removeAt(dir, name, false);
    return openSync(inside(dir, name), NEW_FILE, 0o666);
  } finally {
    closeSync(dir);
  }
}

/**
 * The lock file `rel` beneath `base`, open for reading and writing (the
 * caller closes it), made (mode 0600) when missing; a link at the name is
 * refused (ELOOP), never followed, and so is anything but a regular file.
 * Missing folders on the way are made.
 * @param {string} base @param {string} rel
 * @returns {number}
 */
export function openLockFileBeneath(base, rel) {
  const { folder, name } = parentOf(rel);
  const dir = openFolderBeneath(base, folder, { create: true });
  try {
    const fd = openSync(inside(dir, name), constants.O_RDWR | constants.O_CREAT | constants.O_NOFOLLOW | constants.O_NONBLOCK, 0o600);
    try {
      if (!fstatSync(fd).isFile()) throw Object.assign(new Error(rel + " is not a regular file"), { code: "EINVAL" });
    } catch (e) {
      closeSync(fd);
      throw e;
    }
    return fd;
  } finally {
    closeSync(dir);
  }
}

/**
 * Removes `rel` beneath `base` (a folder whole with `recursive`); a link is
 * removed, never followed. Nothing to remove, or a folder on the way that is
 * missing, is no failure; a link or a file on the way is. The folder is
 * synced after, so that a removal that returned does not come back with a
 * power cut. `unchanged` is asked as writeFileBeneath asks it, right before
 * the removal.
 * @param {string} base @param {string} rel
 * @param {{ recursive?: boolean, unchanged?: (at: string) => boolean }} [options]
 */
export function removeBeneath(base, rel, { recursive = false, unchanged } = {}) {
  const { folder, name } = parentOf(rel);
  const dir = folderIfThere(base, folder);
  if (dir === null) return;
  try {
    if (unchanged && !unchanged(inside(dir, name))) throw changedSinceRead(rel);
    removeAt(dir, name, recursive);
    fsyncSync(dir);
  } finally {
    closeSync(dir);
  }
}

/**
 * Removes the entry `name` of the open folder `dir`, through descriptors all
 * the way down: a folder (with `recursive`, and all it holds) is opened
 * without following a link and emptied through its own descriptor, anything
 * else is unlinked itself. A folder without `recursive` fails (EISDIR).
 * @param {number} dir @param {string} name @param {boolean} recursive
 */
function removeAt(dir, name, recursive) {
  let folder;
  try {
    folder = openSync(inside(dir, name), FOLDER | constants.O_NOFOLLOW);
  } catch (e) {
    const code = /** @type {any} */ (e).code;
    if (code === "ENOENT") return;
    if (code !== "ELOOP" && code !== "ENOTDIR") throw e;
    try {
      unlinkSync(inside(dir, name));
    } catch (gone) {
      if (/** @type {any} */ (gone).code !== "ENOENT") throw gone;
    }
    return;
  }
  try {
    if (!recursive) throw Object.assign(new Error("a folder, removed only whole: " + name), { code: "EISDIR" });
    for (const entry of readdirSync(inside(folder, "."))) removeAt(folder, entry, true);
  } finally {
    closeSync(folder);
  }
  rmdirSync(inside(dir, name));
}
