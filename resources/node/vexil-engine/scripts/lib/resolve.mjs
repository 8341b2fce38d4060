// @ts-check
// Import resolution: from (file, import) to a file of the codebase, several
// files with the names each gives, an outside package with its ecosystem, a
// built-in, or unresolved; then the edges merged per pair of files. The
// rules follow each ecosystem's own lookup closely enough for a map: the
// JavaScript family (tsconfig/jsconfig paths and baseUrl, workspace packages),
// Python roots, go.mod modules, Rust modules, JVM packages, relative paths
// for the C family, Ruby, PHP and CSS, and Swift modules and type imports.
import { builtinModules } from "node:module";
import path from "node:path";

import { readTextBeneath } from "./readBeneath.mjs";

const posix = path.posix;
// Far beyond any configuration file read here; a larger one reads as absent.
const MAX_CONFIG_FILE_BYTES = 16 * 1024 * 1024;

/**
 * @typedef {import("./extract.mjs").Import} Import
 * @typedef {import("./extract.mjs").Extraction} Extraction
 * @typedef {{ path: string, lang: string | null, category: string, repo: string | null, x?: Extraction }} SourceFile
 * @typedef {{ kind: "file", path: string } | { kind: "files", files: { path: string, names: string[] }[] }
 *   | { kind: "external", eco: string, name: string } | { kind: "builtin" } | { kind: "unresolved" }} Resolution
 */

const JS_EXTS = [".ts", ".tsx", ".js", ".jsx", ".mjs", ".cjs", ".mts", ".cts", ".vue", ".svelte", ".d.ts", ".json"];
/** @type {Record<string, string[]>} */
const JS_TO_TS = { ".js": [".ts", ".tsx"], ".jsx": [".tsx"], ".mjs": [".mts"], ".cjs": [".cts"] };
const NODE_BUILTINS = new Set(builtinModules);
const JVM_BUILTINS = new Set(["java", "javax", "kotlin", "scala", "jdk", "sun"]);
const RUST_BUILTINS = new Set(["std", "core", "alloc"]);
const SWIFT_SDK = new Set(
  ("Foundation UIKit SwiftUI AppKit Combine CoreData CoreGraphics CoreLocation MapKit AVFoundation Photos " +
    "PhotosUI StoreKit WebKit XCTest os Darwin Dispatch Observation SwiftData CloudKit UserNotifications " +
    "AuthenticationServices Security CryptoKit LocalAuthentication HealthKit Charts WidgetKit ActivityKit " +
    "AppIntents GameKit SpriteKit SceneKit ARKit RealityKit Vision CoreML NaturalLanguage Network OSLog " +
    "QuartzCore CoreImage CoreText CoreMotion CoreBluetooth EventKit Contacts MessageUI SafariServices " +
    "UniformTypeIdentifiers Testing").split(" "),
);
export const PYTHON_STDLIB = new Set(
  ("__future__ abc aifc argparse array ast asynchat asyncio asyncore atexit audioop base64 bdb binascii bisect " +
    "builtins bz2 calendar cgi cgitb chunk cmath cmd code codecs codeop collections colorsys compileall concurrent " +
    "configparser contextlib contextvars copy copyreg cProfile crypt csv ctypes curses dataclasses datetime dbm " +
    "decimal difflib dis distutils doctest email encodings ensurepip enum errno faulthandler fcntl filecmp " +
    "fileinput fnmatch fractions ftplib functools gc getopt getpass gettext glob graphlib grp gzip hashlib heapq " +
    "hmac html http imaplib imghdr imp importlib inspect io ipaddress itertools json keyword lib2to3 linecache " +
    "locale logging lzma mailbox mailcap marshal math mimetypes mmap modulefinder msvcrt multiprocessing netrc " +
    "nntplib numbers operator optparse os ossaudiodev pathlib pdb pickle pickletools pipes pkgutil platform " +
    "plistlib poplib posix posixpath pprint profile pstats pty pwd py_compile pyclbr pydoc queue quopri random " +
    "re readline reprlib resource rlcompleter runpy sched secrets select selectors shelve shlex shutil signal " +
    "site smtpd smtplib sndhdr socket socketserver spwd sqlite3 ssl stat statistics string stringprep struct " +
    "subprocess sunau symtable sys sysconfig syslog tabnanny tarfile telnetlib tempfile termios textwrap threading " +
    "time timeit tkinter token tokenize tomllib trace traceback tracemalloc tty turtle types typing " +
    "typing_extensions unicodedata unittest urllib uu uuid venv warnings wave weakref webbrowser winreg winsound " +
    "wsgiref xdrlib xml xmlrpc zipapp zipfile zipimport zlib zoneinfo _thread").split(" "),
);

/**
 * JSON with comments and trailing commas (tsconfig, jsconfig); null when unreadable.
 * @param {string | null} text
 * @returns {any}
 */
export function parseJsonc(text) {
  if (text === null) return null;
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') {
      let j = i + 1;
      while (j < text.length && text[j] !== '"') j += text[j] === "\\" ? 2 : 1;
      out += text.slice(i, j + 1);
      i = j;
    } else if (c === "/" && text[i + 1] === "/") {
      const nl = text.indexOf("\n", i);
      i = nl < 0 ? text.length : nl - 1;
    } else if (c === "/" && text[i + 1] === "*") {
      const end = text.indexOf("*/", i + 2);
      i = end < 0 ? text.length : end + 1;
    } else out += c;
  }
  try {
    return JSON.parse(out.replace(/,(\s*[}\]])/g, "$1"));
  } catch {
    return null;
  }
}

/**
 * A path joined and normalised inside the root, or null when it climbs out.
 * @param {...string} parts
 * @returns {string | null}
 */
function inside(...parts) {
  // A relative path that climbs above its start is refused before it is
  // normalised: the normaliser keeps each leading ".." by growing its answer,
  // the square of a path of many of them.
  const joined = parts.filter((part) => part !== "").join("/");
  if (!joined.startsWith("/")) {
    let depth = 0;
    for (const seg of joined.split("/")) {
      if (seg === "..") depth--;
      else if (seg !== "" && seg !== ".") depth++;
      if (depth < 0) return null;
    }
  }
  const p = posix.normalize(posix.join(...parts));
  return p.startsWith("../") || p === ".." ? null : p.replace(/^\.\//, "").replace(/\/$/, "");
}

/** The npm package name of a specifier (scoped names keep their scope). */
function npmName(/** @type {string} */ spec) {
  const segs = spec.split("/");
  return spec.startsWith("@") ? segs.slice(0, 2).join("/") : segs[0];
}

/**
 * A configuration file of the codebase as the resolver reads it; null when it cannot be read.
 * @param {string} root @param {string} p
 * @returns {string | null}
 */
export function configText(root, p) {
  try {
    return readTextBeneath(root, p, MAX_CONFIG_FILE_BYTES);
  } catch {
    return null;
  }
}

/**
 * The resolver of one codebase. The configuration files it reads are left
 * in `textCache`, by path, for a caller that needs to know what it read.
 * @param {string} root absolute root folder (files are read from it for configurations)
 * @param {SourceFile[]} files
 * @param {Map<string, string | null>} [textCache]
 * @returns {(file: SourceFile, imp: Import) => Resolution}
 */
export function createResolver(root, files, textCache = new Map()) {
  const paths = new Set(files.map((f) => f.path));
  const read = (/** @type {string} */ p) => {
    if (!textCache.has(p)) textCache.set(p, configText(root, p));
    return textCache.get(p) ?? null;
  };
  const local = localResolver(paths);
  const js = jsResolver(paths, files, read);
  const go = goResolver(files, read);
  const jvm = jvmResolver(files);
  const swift = swiftResolver(files);
  return (file, imp) => {
    switch (imp.kind) {
      case "js":
        return js(file, imp.spec);
      case "go":
        return go(imp.spec);
      case "jvm":
        return jvm(imp.spec);
      case "module":
      case "type":
        return swift(file, imp);
      default:
        return local(file, imp) ?? { kind: "unresolved" };
    }
  };
}

/**
 * The resolutions that need nothing but the codebase's paths (Python, Rust,
 * the path imports and the relative ones of the JavaScript family), so that
 * a file can be resolved where it is extracted; null for an import that
 * needs more (configuration files, other files' extraction).
 * @param {Set<string>} paths
 * @returns {(file: SourceFile, imp: Import) => Resolution | null}
 */
export function localResolver(paths) {
  const js = jsRelative(paths);
  const py = pyResolver(paths);
  const rust = rustResolver(paths);
  return (file, imp) => {
    switch (imp.kind) {
      case "js":
        return isRelativeJs(imp.spec) ? js(file, imp.spec) : null;
      case "py":
        return py(file, imp);
      case "mod":
      case "use":
        return rust(file, imp);
      case "path":
        return pathResolve(paths, file, imp.spec);
      default:
        return null;
    }
  };
}

// ---------------------------------------------------------------- JavaScript family

/** The file a JavaScript-family import names when it is a path: as it is, with an extension, a TypeScript twin or an index. */
function jsFileOf(/** @type {Set<string>} */ paths) {
  return (/** @type {string | null} */ base) => {
    if (base === null) return null;
    if (paths.has(base)) return base;
    for (const ext of JS_EXTS) if (paths.has(base + ext)) return base + ext;
    const m = /(\.(?:js|jsx|mjs|cjs))$/.exec(base);
    if (m) {
      const stem = base.slice(0, -m[1].length);
      for (const ext of JS_TO_TS[m[1]]) if (paths.has(stem + ext)) return stem + ext;
    }
    for (const ext of JS_EXTS) if (paths.has(base + "/index" + ext)) return base + "/index" + ext;
    return null;
  };
}

const isRelativeJs = (/** @type {string} */ spec) => spec === "." || spec === ".." || spec.startsWith("./") || spec.startsWith("../");

/**
 * Relative imports of the JavaScript family, which need nothing but the paths.
 * @param {Set<string>} paths @param {(b: string | null) => string | null} tryFile
 */
function jsRelative(paths, tryFile = jsFileOf(paths)) {
  /** @type {Map<string, Resolution>} */
  const cache = new Map();
  return (/** @type {SourceFile} */ file, /** @type {string} */ spec) => {
    const dir = posix.dirname(file.path);
    const key = dir + "\0" + spec;
    let r = cache.get(key);
    if (!r) {
      const p = tryFile(inside(dir, spec));
      r = p ? { kind: "file", path: p } : { kind: "unresolved" };
      cache.set(key, r);
    }
    return r;
  };
}

/**
 * @param {Set<string>} paths
 * @param {SourceFile[]} files
 * @param {(p: string) => string | null} read
 */
function jsResolver(paths, files, read) {
  const tryFile = jsFileOf(paths);
  const relative = jsRelative(paths, tryFile);
  const configs = tsconfigs(paths, read);
  const workspaces = workspacePackages(files, read);
  /** @type {Map<string, Resolution>} */
  const cache = new Map();
  return (/** @type {SourceFile} */ file, /** @type {string} */ spec) => {
    if (isRelativeJs(spec)) return relative(file, spec);
    const dir = posix.dirname(file.path);
    const key = configs.keyFor(dir) + "\0" + spec;
    let r = cache.get(key);
    if (!r) {
      r = bareJs(spec, dir, tryFile, configs, workspaces);
      cache.set(key, r);
    }
    return r;
  };
}

/**
 * @param {string} spec @param {string} dir
 * @param {(b: string | null) => string | null} tryFile
 * @param {ReturnType<typeof tsconfigs>} configs
 * @param {ReturnType<typeof workspacePackages>} workspaces
 * @returns {Resolution}
 */
function bareJs(spec, dir, tryFile, configs, workspaces) {
  const cfg = configs.nearest(dir);
  if (cfg) {
    for (const [pattern, targets] of cfg.paths) {
      const star = pattern.indexOf("*");
      let sub = null;
      if (star < 0) sub = spec === pattern ? "" : null;
      else if (spec.startsWith(pattern.slice(0, star)) && spec.endsWith(pattern.slice(star + 1)) &&
        spec.length >= pattern.length - 1) {
        sub = spec.slice(star, spec.length - (pattern.length - star - 1));
      }
      if (sub === null) continue;
      for (const t of targets) {
        const p = tryFile(inside(cfg.pathsDir, t.replace("*", sub)));
        if (p) return { kind: "file", path: p };
      }
    }
    if (cfg.baseDir !== null) {
      const p = tryFile(inside(cfg.baseDir, spec));
      if (p) return { kind: "file", path: p };
    }
  }
  const ws = workspaces(spec, tryFile);
  if (ws) return { kind: "file", path: ws };
  if (spec.startsWith("node:") || NODE_BUILTINS.has(spec) || NODE_BUILTINS.has(spec.split("/")[0])) return { kind: "builtin" };
  if (/^(?:[@~#$]\/|[~#$\/]|[a-z][a-z0-9+.-]*:)/i.test(spec) || spec === "@" || spec === "~") return { kind: "unresolved" };
  return { kind: "external", eco: "npm", name: npmName(spec) };
}

/**
 * The nearest tsconfig.json or jsconfig.json of every folder, with its
 * `paths` (longest literal prefix first) and `baseUrl`, following a relative
 * `extends` when both are missing.
 * @param {Set<string>} paths
 * @param {(p: string) => string | null} read
 */
function tsconfigs(paths, read) {
  /** @type {Map<string, string | null>} */
  const nearestFile = new Map();
  /** @type {Map<string, { paths: [string, string[]][], pathsDir: string, baseDir: string | null } | null>} */
  const loaded = new Map();
  /** @type {(dir: string) => string | null} */
  const findFile = (dir) => {
    if (nearestFile.has(dir)) return nearestFile.get(dir) ?? null;
    let found = null;
    for (const name of ["tsconfig.json", "jsconfig.json"]) {
      const p = dir === "." ? name : dir + "/" + name;
      if (paths.has(p)) {
        found = p;
        break;
      }
    }
    if (!found && dir !== ".") found = findFile(posix.dirname(dir));
    nearestFile.set(dir, found);
    return found;
  };
  const load = (/** @type {string} */ file) => {
    if (loaded.has(file)) return loaded.get(file) ?? null;
    loaded.set(file, null);
    const cfg = followExtends(file, read);
    loaded.set(file, cfg);
    return cfg;
  };
  return {
    nearest: (/** @type {string} */ dir) => {
      const f = findFile(dir);
      return f ? load(f) : null;
    },
    keyFor: (/** @type {string} */ dir) => findFile(dir) ?? "",
  };
}

/** @param {string} file @param {(p: string) => string | null} read */
function followExtends(file, read) {
  let current = file;
  for (let hops = 0; hops < 8; hops++) {
    const doc = parseJsonc(read(current));
    if (!doc || typeof doc !== "object") return null;
    const opts = doc.compilerOptions && typeof doc.compilerOptions === "object" ? doc.compilerOptions : {};
    const dir = posix.dirname(current);
    const hasPaths = opts.paths && typeof opts.paths === "object";
    const hasBase = typeof opts.baseUrl === "string";
    if (hasPaths || hasBase) {
      const baseDir = hasBase ? inside(dir, opts.baseUrl) ?? "." : null;
      /** @type {[string, string[]][]} */
      const list = [];
      if (hasPaths) {
        for (const [k, v] of Object.entries(opts.paths)) {
          if (Array.isArray(v)) list.push([k, v.filter((x) => typeof x === "string")]);
        }
      }
      list.sort((a, b) => b[0].indexOf("*") - a[0].indexOf("*") || b[0].length - a[0].length);
      return { paths: list, pathsDir: baseDir ?? dir, baseDir };
    }
    const ext = [doc.extends].flat().find((e) => typeof e === "string" && e.startsWith("."));
    if (!ext) return null;
    const next = inside(dir, ext.endsWith(".json") ? ext : ext + ".json");
    if (!next) return null;
    current = next;
  }
  return null;
}

/**
 * Workspace packages by their package.json `name`: subpaths (also under src)
 * and entry points (`source`, `exports`, `module`, `main`, src/index, index).
 * @param {SourceFile[]} files
 * @param {(p: string) => string | null} read
 */
function workspacePackages(files, read) {
  /** @type {{ name: string, dir: string, entries: string[] }[]} */
  const pkgs = [];
  for (const f of files) {
    if (f.path !== "package.json" && !f.path.endsWith("/package.json")) continue;
    const doc = parseJsonc(read(f.path));
    if (!doc || typeof doc.name !== "string" || !doc.name) continue;
    const entries = [doc.source, exportsEntry(doc.exports), doc.module, doc.main, "src/index", "index"]
      .filter((e) => typeof e === "string");
    pkgs.push({ name: doc.name, dir: posix.dirname(f.path), entries });
  }
  pkgs.sort((a, b) => b.name.length - a.name.length);
  return (/** @type {string} */ spec, /** @type {(b: string | null) => string | null} */ tryFile) => {
    const pkg = pkgs.find((p) => spec === p.name || spec.startsWith(p.name + "/"));
    if (!pkg) return null;
    const sub = spec.slice(pkg.name.length + 1);
    if (sub) return tryFile(inside(pkg.dir, sub)) ?? tryFile(inside(pkg.dir, "src", sub));
    for (const e of pkg.entries) {
      const p = tryFile(inside(pkg.dir, e));
      if (p) return p;
    }
    return null;
  };
}

/**
 * The main entry of an `exports` field: a string, or "." (or the object itself) by condition.
 * @param {any} exp
 * @returns {string | undefined}
 */
function exportsEntry(exp, depth = 0) {
  if (typeof exp === "string") return exp;
  if (!exp || typeof exp !== "object" || depth > 4) return undefined;
  const dot = "." in exp ? exp["."] : exp;
  if (typeof dot === "string") return dot;
  if (!dot || typeof dot !== "object") return undefined;
  for (const k of ["source", "import", "default", "require", "node", "browser", "types"]) {
    const v = exportsEntry(dot[k], depth + 1);
    if (v) return v;
  }
  return undefined;
}

// ---------------------------------------------------------------- Python

/** @param {Set<string>} paths */
function pyResolver(paths) {
  const tryModule = (/** @type {string} */ dir, /** @type {string} */ mod) => {
    const base = dir === "." || dir === "" ? mod : mod ? dir + "/" + mod : dir;
    if (!base) return null;
    for (const c of [base + ".py", base + ".pyi", base + "/__init__.py"]) if (paths.has(c)) return c;
    return null;
  };
  /** @type {Map<string, string[]>} */
  const rootsCache = new Map();
  const roots = (/** @type {SourceFile} */ file) => {
    const dir = posix.dirname(file.path);
    const key = dir + "\0" + (file.repo ?? "");
    const hit = rootsCache.get(key);
    if (hit) return hit;
    const top = file.repo && file.repo !== "." ? file.repo : ".";
    const list = [];
    for (let d = dir; ; d = posix.dirname(d)) {
      list.push(d);
      if (d === top || d === "." || !(top === "." || d.startsWith(top + "/"))) break;
    }
    list.push(top === "." ? "src" : top + "/src");
    rootsCache.set(key, list);
    return list;
  };
  const longest = longestModule(paths, tryModule);
  /** @type {Map<string, Resolution>} */
  const cache = new Map();
  /** @returns {Resolution} */
  return (/** @type {SourceFile} */ file, /** @type {Import} */ imp) => {
    const key = (imp.spec.startsWith(".") ? posix.dirname(file.path) : roots(file).join("\0")) + "\0" + imp.spec + "\0" + imp.names.join(",");
    const hit = cache.get(key);
    if (hit) return hit;
    const r = pyResolve(file, imp);
    cache.set(key, r);
    return r;
  };
  /** @param {SourceFile} file @param {Import} imp @returns {Resolution} */
  function pyResolve(file, imp) {
    const dots = /^\.*/.exec(imp.spec)?.[0].length ?? 0;
    const segs = imp.spec.slice(dots).split(".").filter(Boolean);
    /** @type {string[]} */
    let dirs;
    if (dots) {
      let d = posix.dirname(file.path);
      for (let k = 1; k < dots; k++) d = posix.dirname(d);
      dirs = [d];
    } else dirs = roots(file);
    const names = imp.names.filter((n) => n !== "*");
    for (const dir of dirs) {
      const r = pyFrom(dir, segs, names, tryModule, longest);
      if (r) return r;
    }
    if (dots) return { kind: "unresolved" };
    if (!segs.length) return { kind: "unresolved" };
    if (PYTHON_STDLIB.has(segs[0])) return { kind: "builtin" };
    return { kind: "external", eco: "pypi", name: segs[0] };
  }
}

/**
 * The longest existing prefix of a dotted module under one root, found going
 * down its folders while they exist (trying every prefix, longest first,
 * cost the square of a name of many parts). Every folder holding a listed
 * path is gathered at the first call: a module of k parts can be there only
 * when its first k - 1 parts name such a folder.
 * @param {Set<string>} paths
 * @param {(dir: string, mod: string) => string | null} tryModule
 */
function longestModule(paths, tryModule) {
  /** @type {Set<string> | null} */
  let folders = null;
  const isFolder = (/** @type {string} */ p) => {
    if (!folders) {
      folders = new Set();
      for (const q of paths) for (let i = q.indexOf("/"); i > 0; i = q.indexOf("/", i + 1)) folders.add(q.slice(0, i));
    }
    return folders.has(p);
  };
  return (/** @type {string} */ dir, /** @type {string[]} */ segs) => {
    /** @type {string | null} */
    let found = null;
    let mod = "";
    for (const seg of segs) {
      mod = mod ? mod + "/" + seg : seg;
      found = tryModule(dir, mod) ?? found;
      if (!isFolder(dir === "." || dir === "" ? mod : dir + "/" + mod)) break;
    }
    return found;
  };
}

/**
 * `from a import b, c`: each name tried as a module first, the rest go to the
 * package module; `import a.b`: the longest existing prefix.
 * @param {string} dir @param {string[]} segs @param {string[]} names
 * @param {(dir: string, mod: string) => string | null} tryModule
 * @param {(dir: string, segs: string[]) => string | null} longest
 * @returns {Resolution | null}
 */
function pyFrom(dir, segs, names, tryModule, longest) {
  const modPath = segs.join("/");
  if (!names.length) {
    const p = segs.length ? longest(dir, segs) : tryModule(dir, "");
    return p ? { kind: "file", path: p } : null;
  }
  /** @type {{ path: string, names: string[] }[]} */
  const subs = [];
  const rest = [];
  for (const n of names) {
    const p = tryModule(dir, modPath ? modPath + "/" + n : n);
    if (p) subs.push({ path: p, names: [n] });
    else rest.push(n);
  }
  const pkg = segs.length ? longest(dir, segs) : tryModule(dir, "");
  if (pkg && rest.length) subs.push({ path: pkg, names: rest });
  if (!subs.length) return pkg ? { kind: "file", path: pkg } : null;
  return subs.length === 1 ? { kind: "file", path: subs[0].path } : { kind: "files", files: subs };
}

// ---------------------------------------------------------------- Go

/** @param {SourceFile[]} files @param {(p: string) => string | null} read */
function goResolver(files, read) {
  /** @type {{ module: string, dir: string }[]} */
  const mods = [];
  /** @type {Map<string, string[]>} */
  const byDir = new Map();
  for (const f of files) {
    if (f.path === "go.mod" || f.path.endsWith("/go.mod")) {
      const m = /^\s*module\s+(\S+)/m.exec(read(f.path) ?? "");
      if (m) mods.push({ module: m[1].replace(/^"|"$/g, ""), dir: posix.dirname(f.path) });
    } else if (f.path.endsWith(".go") && !f.path.endsWith("_test.go")) {
      const d = posix.dirname(f.path);
      const list = byDir.get(d) ?? [];
      list.push(f.path);
      byDir.set(d, list);
    }
  }
  mods.sort((a, b) => b.module.length - a.module.length);
  // A package's file, chosen once per folder: every import of a package of
  // many files would sort and search them all again.
  /** @type {Map<string, string | undefined>} */
  const chosen = new Map();
  const fileOf = (/** @type {string} */ folder) => {
    if (chosen.has(folder)) return chosen.get(folder);
    const list = [...(byDir.get(folder === "" ? "." : folder) ?? [])].sort();
    const named = list.find((p) => posix.basename(p, ".go") === posix.basename(folder));
    chosen.set(folder, named ?? list[0]);
    return named ?? list[0];
  };
  /** @returns {Resolution} */
  return (/** @type {string} */ spec) => {
    const mod = mods.find((m) => spec === m.module || spec.startsWith(m.module + "/"));
    if (mod) {
      const p = fileOf(inside(mod.dir, spec.slice(mod.module.length + 1)) ?? mod.dir);
      return p ? /** @type {Resolution} */ ({ kind: "file", path: p }) : { kind: "unresolved" };
    }
    const first = spec.split("/")[0];
    if (!first.includes(".")) return { kind: "builtin" };
    return { kind: "external", eco: "go", name: spec.split("/").slice(0, 3).join("/") };
  };
}

// ---------------------------------------------------------------- Rust

/** @param {Set<string>} paths */
function rustResolver(paths) {
  const modFile = (/** @type {string} */ base) =>
    paths.has(base + ".rs") ? base + ".rs" : paths.has(base + "/mod.rs") ? base + "/mod.rs" : null;
  /** @type {Map<string, string | null>} */
  const srcCache = new Map();
  /** @type {(dir: string) => string | null} */
  const crateSrc = (dir) => {
    if (srcCache.has(dir)) return srcCache.get(dir) ?? null;
    const found = paths.has(dir === "." ? "Cargo.toml" : dir + "/Cargo.toml")
      ? dir === "." ? "src" : dir + "/src"
      : dir === "." ? null : crateSrc(posix.dirname(dir));
    srcCache.set(dir, found);
    return found;
  };
  const longest = (/** @type {string} */ base, /** @type {string[]} */ segs) => {
    for (let k = segs.length; k >= 1; k--) {
      const p = modFile(base + "/" + segs.slice(0, k).join("/"));
      if (p) return p;
    }
    return null;
  };
  /** @returns {Resolution} */
  return (/** @type {SourceFile} */ file, /** @type {Import} */ imp) => {
    const dir = posix.dirname(file.path);
    const stem = posix.basename(file.path, ".rs");
    const own = ["mod", "lib", "main"].includes(stem) ? dir : dir + "/" + stem;
    if (imp.kind === "mod") {
      const p = modFile(own + "/" + imp.spec) ?? modFile(dir + "/" + imp.spec);
      return p ? { kind: "file", path: p } : { kind: "unresolved" };
    }
    const segs = imp.spec.split("::").filter(Boolean);
    const first = segs[0] ?? "";
    if (RUST_BUILTINS.has(first)) return { kind: "builtin" };
    const src = crateSrc(dir);
    let p = null;
    if (first === "crate" && src) p = longest(src, segs.slice(1));
    else if (first === "self") p = longest(own, segs.slice(1));
    else if (first === "super") p = longest(posix.dirname(own), segs.slice(1));
    else if (src && modFile(src + "/" + first)) p = longest(src, segs);
    if (p) return { kind: "file", path: p };
    if (["crate", "self", "super"].includes(first)) return { kind: "unresolved" };
    return { kind: "external", eco: "cargo", name: first };
  };
}

// ---------------------------------------------------------------- JVM

/** @param {SourceFile[]} files */
function jvmResolver(files) {
  // Qualified class names by their dotted parts, so that the longest one
  // leading a name is found in one walk along it: trying each leading part
  // of a name, longest first, cost the square of a name of many parts.
  /** @typedef {{ next: Map<string, JvmNode>, path?: string }} JvmNode */
  /** @type {JvmNode} */
  const index = { next: new Map() };
  for (const f of files) {
    const pkg = f.x?.jvmPackage;
    if (!pkg) continue;
    const cls = posix.basename(f.path).replace(/\.[^.]+$/, "");
    let node = index;
    for (const seg of (pkg + "." + cls).split(".")) {
      const next = node.next.get(seg) ?? { next: new Map() };
      node.next.set(seg, next);
      node = next;
    }
    node.path = f.path;
  }
  /** @returns {Resolution} */
  return (/** @type {string} */ spec) => {
    const segs = spec.split(".");
    /** @type {JvmNode | undefined} */
    let node = index;
    let found = "";
    for (const seg of segs) {
      node = node.next.get(seg);
      if (!node) break;
      if (node.path) found = node.path;
    }
    if (found) return /** @type {Resolution} */ ({ kind: "file", path: found });
    if (JVM_BUILTINS.has(segs[0])) return { kind: "builtin" };
    const pkg = segs.filter((s) => /^[a-z_]/.test(s)).slice(0, 3);
    return pkg.length ? { kind: "external", eco: "maven", name: pkg.join(".") } : { kind: "unresolved" };
  };
}

// ---------------------------------------------------------------- Swift

/**
 * Modules are targets: Sources/<T> or Tests/<T> beside a Package.swift, else
 * the folder beside an .xcodeproj (or every folder beside an XcodeGen
 * project.yml). A type import resolves to the one file of the same module,
 * or of an imported in-repo module, that declares it.
 * @param {SourceFile[]} files
 */
function swiftResolver(files) {
  const moduleOf = swiftModules(files);
  /** @type {Map<string, Map<string, { first: string, files: Map<string, number>, count: number }>>} module -> type -> files declaring it */
  const types = new Map();
  for (const f of files) {
    if (f.lang !== "swift" || !f.x?.swiftTypes) continue;
    const mod = moduleOf(f.path) ?? "";
    const table = types.get(mod) ?? new Map();
    for (const t of f.x.swiftTypes) {
      const declared = table.get(t) ?? { first: f.path, files: new Map(), count: 0 };
      declared.files.set(f.path, (declared.files.get(f.path) ?? 0) + 1);
      declared.count++;
      table.set(t, declared);
    }
    types.set(mod, table);
  }
  /** @returns {Resolution} */
  return (/** @type {SourceFile} */ file, /** @type {Import} */ imp) => {
    if (imp.kind === "module") return /** @type {Resolution} */ ({ kind: "builtin" });
    const own = moduleOf(file.path) ?? "";
    const imported = (file.x?.imports ?? []).filter((i) => i.kind === "module" && types.has(i.spec)).map((i) => i.spec);
    for (const mod of [own, ...imported]) {
      const declared = types.get(mod)?.get(imp.spec);
      // The files other than the importing one: counted, not listed, since
      // a type many files extend would make every import cost them all.
      const others = declared ? declared.count - (declared.files.get(file.path) ?? 0) : 0;
      if (others === 1) return { kind: "file", path: declared?.first !== file.path ? /** @type {string} */ (declared?.first) : otherThan(declared, file.path) };
      if (others > 1) return { kind: "unresolved" };
    }
    return { kind: "builtin" };
  };
}

/** The one file besides `file` declaring a type. @param {{ files: Map<string, number> }} declared @param {string} file */
function otherThan(declared, file) {
  for (const p of declared.files.keys()) if (p !== file) return p;
  return file;
}

/**
 * Each path's module, by the folders that are modules (see swiftResolver).
 * Every folder's module is named by its last part, so the deepest folder
 * holding a path names its module. Found from each file's own folders up,
 * where each manifest was matched against every file (the square of a
 * codebase of many packages).
 * @param {SourceFile[]} files
 * @returns {(p: string) => string | null}
 */
function swiftModules(files) {
  const packages = new Set();
  const projects = new Set();
  /** @type {Map<string, string>} folder -> module name */
  const folders = new Map();
  for (const f of files) {
    const base = posix.basename(f.path);
    const dir = posix.dirname(f.path);
    if (base === "Package.swift") packages.add(dir);
    else if (/\.xcodeproj\/project\.pbxproj$/.test(f.path)) {
      const proj = posix.dirname(dir);
      const name = posix.basename(dir, ".xcodeproj");
      folders.set(proj === "." ? name : proj + "/" + name, name);
    } else if (base === "project.yml") projects.add(dir);
  }
  // Without a package or a project no folder is a module: the paths need not be cut (most codebases).
  for (const g of packages.size || projects.size ? files : []) {
    const parts = g.path.split("/");
    // parts[k] is a folder (a "/" follows it) beneath the folder of parts[0..k).
    for (let k = 0; k < parts.length - 1; k++) {
      const dir = k === 0 ? "." : parts.slice(0, k).join("/");
      const under = (/** @type {string} */ d) => (dir === "." ? d : dir + "/" + d);
      if (packages.has(dir) && (parts[k] === "Sources" || parts[k] === "Tests") && k + 1 < parts.length - 1 && parts[k + 1]) {
        folders.set(under(parts[k] + "/" + parts[k + 1]), parts[k + 1]);
      }
      if (projects.has(dir) && g.lang === "swift" && parts[k]) folders.set(under(parts[k]), parts[k]);
    }
  }
  return (p) => {
    for (let i = p.lastIndexOf("/"); i > 0; i = p.lastIndexOf("/", i - 1)) {
      const name = folders.get(p.slice(0, i));
      if (name !== undefined) return name;
    }
    return null;
  };
}

function escapeRe(/** @type {string} */ s) {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// ---------------------------------------------------------------- C family, Ruby, PHP, CSS

/** @param {Set<string>} paths @param {SourceFile} file @param {string} spec @returns {Resolution} */
function pathResolve(paths, file, spec) {
  const dir = posix.dirname(file.path);
  const base = inside(dir, spec);
  if (base === null) return { kind: "unresolved" };
  /** @type {string[]} */
  const tries = [base];
  if (file.lang === "ruby") tries.push(base + ".rb");
  if (file.lang === "css") {
    const d = posix.dirname(base);
    const b = posix.basename(base);
    for (const ext of ["", ".css", ".scss", ".sass", ".less"]) {
      tries.push(base + ext, (d === "." ? "" : d + "/") + "_" + b + ext);
    }
  }
  const hit = tries.find((p) => paths.has(p));
  return hit ? { kind: "file", path: hit } : { kind: "unresolved" };
}

// ---------------------------------------------------------------- edges

/**
 * @typedef {{ from: string, to: string, names?: string[], count?: number, dynamic?: boolean }} Edge
 * @typedef {{ id: string, eco: string, name: string, imports: number, files: string[] }} External
 * @typedef {{ from: string, pkg: string, count: number }} ExtEdge
 * @typedef {{ to: string | null, name: string }} Binding
 */

/**
 * @typedef {{ edges: Edge[], exts: [string, string, string, number][], bindings: Record<string, Binding>, specs: Record<string, string>, resolved: number, unresolved: number }} FileLinks
 */

/**
 * Resolves every import of every file: the edges merged per (from, to) pair
 * (names united, counted, self imports dropped), the outside packages, and
 * per file the bindings of its local names and the targets of its specifiers.
 * `early` gives what was resolved of a file where it was extracted (see
 * localLinks): its links, or some of its imports' resolutions.
 * @param {(SourceFile & { bindings?: Record<string, Binding>, specs?: Record<string, string> })[]} files
 * @param {(file: SourceFile, imp: Import) => Resolution} resolve
 * @param {(file: SourceFile) => LocalLinks | undefined} [early]
 */
export function resolveImports(files, resolve, early) {
  /** @type {Edge[]} */
  const edges = [];
  /** @type {Map<string, { eco: string, name: string, imports: number, files: Set<string> }>} */
  const exts = new Map();
  /** @type {ExtEdge[]} */
  const extEdges = [];
  let resolved = 0;
  let unresolved = 0;
  for (const f of files) {
    if (!f.x) continue;
    const pre = early?.(f);
    const links = pre?.links ?? linkFile(f, (imp, k) => pre?.res?.[k] ?? resolve(f, imp));
    for (const e of links.edges) edges.push(e);
    // Packages in the order first imported, each with its importing files.
    for (const [id, eco, name, n] of links.exts) {
      const e = exts.get(id) ?? { eco, name, imports: 0, files: new Set() };
      e.imports += n;
      e.files.add(f.path);
      exts.set(id, e);
      extEdges.push({ from: f.path, pkg: id, count: n });
    }
    f.bindings = links.bindings;
    f.specs = links.specs;
    resolved += links.resolved;
    unresolved += links.unresolved;
  }
  /** @type {External[]} */
  const externals = [...exts].map(([id, e]) => ({ id, eco: e.eco, name: e.name, imports: e.imports, files: [...e.files].sort() }));
  externals.sort((a, b) => b.files.length - a.files.length || a.id.localeCompare(b.id));
  return { edges, externals, extEdges, resolved, unresolved };
}

/**
 * One file's share of resolveImports, from its own imports alone: its edges
 * merged per target, the packages it imports (counted), the bindings of its
 * local names and the targets of its specifiers. `resolveAt` resolves the
 * file's k-th import. The packages come as [id, ecosystem, name, imports].
 * @param {SourceFile} f @param {(imp: Import, k: number) => Resolution} resolveAt
 * @returns {FileLinks}
 */
export function linkFile(f, resolveAt) {
  /** @type {Map<string, { to: string, names: Set<string>, count: number, dynamic: boolean }>} */
  const pairs = new Map();
  /** @type {Map<string, [string, string, string, number]>} */
  const exts = new Map();
  /** @type {Record<string, Binding>} */
  const bindings = {};
  /** @type {Record<string, string>} */
  const specs = {};
  let resolved = 0;
  let unresolved = 0;
  const imports = f.x?.imports ?? [];
  for (let k = 0; k < imports.length; k++) {
    const imp = imports[k];
    const r = resolveAt(imp, k);
    if (r.kind === "unresolved") {
      unresolved++;
      continue;
    }
    resolved++;
    if (r.kind === "external") {
      const id = r.eco + ":" + r.name;
      const e = exts.get(id) ?? [id, r.eco, r.name, 0];
      e[3]++;
      exts.set(id, e);
    }
    if (r.kind !== "file" && r.kind !== "files") {
      for (const [local, name] of Object.entries(imp.bind)) bindings[local] = { to: null, name };
      continue;
    }
    const targets = r.kind === "file" ? [{ path: r.path, names: imp.names }] : r.files;
    if (r.kind === "file") specs[imp.spec] = r.path;
    for (const t of targets) {
      if (t.path === f.path) continue;
      const e = pairs.get(t.path) ?? { to: t.path, names: new Set(), count: 0, dynamic: true };
      e.count++;
      if (!imp.dynamic) e.dynamic = false;
      for (const n of t.names) if (n !== "*") e.names.add(n);
      pairs.set(t.path, e);
    }
    for (const [local, name] of Object.entries(imp.bind)) {
      const t = targets.find((x) => x.names.includes(name)) ?? targets[0];
      bindings[local] = { to: t.path, name: imp.kind === "py" && isModuleFile(t.path, name) ? "*" : name };
    }
  }
  return { edges: [...pairs.values()].map((e) => edgeOf(f.path, e)), exts: [...exts.values()], bindings, specs, resolved, unresolved };
}

/** @typedef {{ links?: FileLinks, res?: (Resolution | null)[] }} LocalLinks */

/**
 * What a file's own imports resolve to through a localResolver: all of its
 * links when every import resolved so, else the resolutions made (null for
 * the rest); undefined when none was.
 * @param {SourceFile} f @param {ReturnType<typeof localResolver>} local
 * @returns {LocalLinks | undefined}
 */
export function localLinks(f, local) {
  const imports = f.x?.imports ?? [];
  const res = imports.map((imp) => local(f, imp));
  if (res.every((r) => r !== null)) return { links: linkFile(f, (imp, k) => /** @type {Resolution} */ (res[k])) };
  return res.some((r) => r !== null) ? { res } : undefined;
}

/**
 * What a read file's imports resolve to from its extraction and the
 * codebase's paths alone (see localLinks), the resolver made when first
 * needed.
 * @param {() => Iterable<string>} paths
 */
export function earlyLinker(paths) {
  /** @type {ReturnType<typeof localResolver> | null} */
  let local = null;
  return (/** @type {SourceFile} */ f) => {
    if (!f.x?.imports.length) return undefined;
    local ??= localResolver(new Set(paths()));
    return localLinks(f, local);
  };
}

/** @param {string} from @param {{ to: string, names: Set<string>, count: number, dynamic: boolean }} e */
function edgeOf(from, e) {
  /** @type {Edge} */
  const edge = { from, to: e.to };
  if (e.names.size) edge.names = [...e.names].sort();
  if (e.count > 1) edge.count = e.count;
  if (e.dynamic) edge.dynamic = true;
  return edge;
}

/** Whether a file is the module a name imports (pkg/name.py or pkg/name/__init__.py). */
function isModuleFile(/** @type {string} */ p, /** @type {string} */ name) {
  return posix.basename(p).replace(/\.pyi?$/, "") === name || p.endsWith("/" + name + "/__init__.py");
}
