// @ts-check
// Option parsing, the map folder rules, discovery with real git in temporary
// folders, and the classification table.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";

import {
  classify, CONFLICT_TEXT, discover, driversIn, execAtLineStart, git as engineGit, gitAsync, GITIGNORE_TEXT, mapFolderConflict, parseArgs,
  OUTSIDE_TEXT, prepareMapFolder, runsProjectProgram, stripUserInfo, trackedWarning, trackedWarningBeside,
} from "./common.mjs";
import { assertProportional, cpuMs } from "../../../../../tests/carried/growth.mjs";

const scratch = mkdtempSync(path.join(tmpdir(), "vexil-common-"));
after(() => rmSync(scratch, { recursive: true, force: true }));
const home = path.join(scratch, "home");
mkdirSync(home);
Object.assign(process.env, {
  HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), GIT_CONFIG_NOSYSTEM: "1",
  GIT_AUTHOR_NAME: "Test", GIT_AUTHOR_EMAIL: "test@localhost", GIT_COMMITTER_NAME: "Test", GIT_COMMITTER_EMAIL: "test@localhost",
});

let counter = 0;
const fresh = () => {
  const d = path.join(scratch, "case" + counter++);
  mkdirSync(d, { recursive: true });
  return d;
};
const git = (/** @type {string} */ cwd, /** @type {string[]} */ ...args) => execFileSync("git", args, { cwd, stdio: "pipe" }).toString();
/** @param {string} dir @param {Record<string, string>} files */
const write = (dir, files) => {
  for (const [p, body] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(dir, p)), { recursive: true });
    writeFileSync(path.join(dir, p), body);
  }
};
/** @param {string} dir @param {Record<string, string>} files */
const repo = (dir, files) => {
  mkdirSync(dir, { recursive: true });
  git(dir, "init", "-q", "-b", "main");
  write(dir, files);
  git(dir, "add", "-A");
  git(dir, "commit", "-qm", "start");
};
// A repository `r` in `d` holding one submodule, `sub`.
const repoWithSubmodule = (/** @type {string} */ d) => {
  repo(path.join(d, "sub-source"), { "s.txt": "s\n" });
  const r = path.join(d, "r");
  repo(r, { "a.txt": "a\n" });
  git(r, "-c", "protocol.file.allow=always", "submodule", "add", "-q", path.join(d, "sub-source"), "sub");
  git(r, "commit", "-qm", "with sub");
  return r;
};
// A fresh folder with a program that marks that it ran, then passes its
// input on (a filter's part).
const trapCase = () => {
  const d = fresh();
  const marker = path.join(d, "ran");
  const trap = path.join(d, "trap.sh");
  writeFileSync(trap, "#!/bin/sh\n: > '" + marker + "'\ncat\n", { mode: 0o755 });
  return { d, marker, trap };
};

describe("parseArgs", () => {
  const cases = [
    [["root", "--out", "x.json"], { positional: ["root"], options: { out: "x.json" } }],
    [["--out=x.json", "root"], { positional: ["root"], options: { out: "x.json" } }],
    [["--include-worktrees", "--max-file-kb", "10"], { positional: [], options: { "include-worktrees": true, "max-file-kb": "10" } }],
    [["--out", "--json"], { positional: [], options: { out: true, json: true } }],
  ];
  for (const [argv, want] of cases) test(JSON.stringify(argv), () => assert.deepEqual(parseArgs(/** @type {string[]} */ (argv)), want));
});

describe("classify", () => {
  const cases = [
    ["web/app.min.js", "generated", null], ["next-env.d.ts", "generated", null], ["a/yarn.lock", "lock", null],
    ["deps.lock", "lock", null], ["x.log", "log", null], ["logo.png", "asset", null], ["data.csv", "data", null],
    ["fixtures/users.json", "data", null], ["package.json", "config", "json"], ["tsconfig.base.json", "config", "json"],
    [".eslintrc.json", "config", "json"], ["jest.config.json", "config", "json"], ["src/a.tsx", "code", "typescript"],
    ["b.mjs", "code", "javascript"], ["c.py", "code", "python"], ["d.rs", "code", "rust"], ["e.h", "code", "c"],
    ["f.kts", "code", "kotlin"], ["g.vue", "code", "vue"], ["h.scss", "code", "css"], ["Dockerfile.prod", "config", "dockerfile"],
    [".env.local", "config", "env"], ["requirements-dev.txt", "config", "requirements"], ["go.mod", "config", "go.mod"],
    [".babelrc", "config", "babelrc"], ["README.md", "docs", null], ["notes.txt", "docs", null], ["LICENSE", "other", null],
  ];
  for (const [p, category, lang] of cases) {
    test(String(p), () => assert.deepEqual(classify(/** @type {string} */ (p), 10), { category, lang }));
  }
  test("a JSON of a configuration name over 100,000 bytes is data", () => assert.equal(classify("package.json", 100_001).category, "data"));
  test("one NUL makes an asset", () => {
    assert.equal(classify("a.ts", Buffer.from("const a = 1;\0")).category, "asset");
    assert.equal(classify("a.ts", Buffer.from("const a = 1;")).category, "code");
  });
});

describe("map folder", () => {
  test("an empty or missing folder is no conflict; a folder holding only an unrelated file is", () => {
    const d = fresh();
    const dir = path.join(d, ".tarvo", "orvix");
    assert.equal(mapFolderConflict(dir), false);
    mkdirSync(dir, { recursive: true });
    assert.equal(mapFolderConflict(dir), false);
    writeFileSync(path.join(dir, "notes.txt"), "x");
    assert.equal(mapFolderConflict(dir), true);
    assert.throws(() => prepareMapFolder(dir), { message: CONFLICT_TEXT });
    mkdirSync(path.join(dir, ".cache"));
    assert.equal(mapFolderConflict(dir), false);
  });

  test("a committed .tarvo or .tarvo/orvix link: a conflict, and nothing is written where it leads", () => {
    for (const linked of [".tarvo", ".tarvo/orvix"]) {
      const d = fresh();
      const outside = fresh();
      mkdirSync(path.join(d, path.dirname(linked)), { recursive: true });
      symlinkSync(outside, path.join(d, linked));
      const dir = path.join(d, ".tarvo", "orvix");
      assert.equal(mapFolderConflict(dir), true, linked);
      assert.throws(() => prepareMapFolder(dir), { message: OUTSIDE_TEXT }, linked);
      assert.deepEqual(readdirSync(outside), [], linked);
    }
    assert.equal(OUTSIDE_TEXT, "A pasta .tarvo do projeto aponta para fora do projeto.");
  });

  test("the .gitignore is written when missing or different, and tracked files are warned about", () => {
    const d = fresh();
    repo(d, { ".tarvo/orvix/graph.json": "{}", "a.txt": "x" });
    const dir = path.join(d, ".tarvo", "orvix");
    writeFileSync(path.join(dir, ".gitignore"), "old\n");
    const warning = prepareMapFolder(dir);
    assert.equal(readFileSync(path.join(dir, ".gitignore"), "utf8"), GITIGNORE_TEXT);
    assert.equal(warning, "1 file(s) in .tarvo/orvix/ were committed to git before; they stay tracked until you run: git rm -r --cached .tarvo/orvix  (this keeps the files on disk)");
    const fresh2 = path.join(fresh(), ".tarvo", "orvix");
    assert.equal(prepareMapFolder(fresh2), null);
    assert.ok(existsSync(path.join(fresh2, ".gitignore")));
  });

  // The warning names a command for the user (or the agent reading the
  // build's report) to run in a shell: the codebase's folder name, which
  // may hold blanks or what a shell expands, must reach git as one word.
  test("the command the tracked-files warning names untracks the map folder alone, whatever the folder's name", () => {
    for (const name of ["a b", "$(touch marker)", "it's", " lead", "back`tick`", "-rf"]) {
      const d = fresh();
      repo(d, { [name + "/.tarvo/orvix/graph.json"]: "{}", [name + "/a.txt"]: "x", "a.txt": "x" });
      const warning = trackedWarning(path.join(d, name, ".tarvo", "orvix")) ?? "";
      const command = /until you run: (.*)  \(this keeps/.exec(warning)?.[1] ?? "";
      assert.ok(command.startsWith("git rm -r --cached "), warning);
      execFileSync("sh", ["-c", command], { cwd: d, stdio: "pipe" });
      assert.deepEqual(git(d, "ls-files").split("\n").filter(Boolean).sort(), [name + "/a.txt", "a.txt"].sort(), name);
      assert.equal(existsSync(path.join(d, "marker")), false, name);
    }
  });

  test("the warning asked from the root is the one asked in the map folder, whatever the repositories' layout", async () => {
    /** @type {[string, (d: string) => string][]} */
    const layouts = [
      ["tracked map files", (d) => (repo(d, { ".tarvo/orvix/graph.json": "{}", ".tarvo/orvix/x/y.json": "{}", "a.txt": "x" }), d)],
      ["none tracked", (d) => (repo(d, { "a.txt": "x" }), d)],
      ["the root a folder of its repository", (d) => (repo(d, { "sub/.tarvo/orvix/graph.json": "{}", "a.txt": "x" }), path.join(d, "sub"))],
      ["a repository of its own in .tarvo", (d) => (repo(path.join(d, ".tarvo"), { "orvix/graph.json": "{}" }), repo(d, { "a.txt": "x" }), d)],
      ["no repository", (d) => (write(d, { ".tarvo/orvix/graph.json": "{}" }), d)],
    ];
    for (const [name, make] of layouts) {
      const root = make(fresh());
      const dir = path.join(root, ".tarvo", "orvix");
      mkdirSync(dir, { recursive: true });
      assert.equal(await trackedWarningBeside(root, dir), trackedWarning(dir), name);
    }
  });
});

test("stripUserInfo drops what stands before @", () => {
  assert.equal(stripUserInfo("https://user:tok@github.com/a/b.git"), "https://github.com/a/b.git");
  assert.equal(stripUserInfo("git@github.com:a/b.git"), "github.com:a/b.git");
  assert.equal(stripUserInfo("https://github.com/a/b.git"), "https://github.com/a/b.git");
});

describe("discover", () => {
  test("repositories side by side, loose files, ignored folders and a data dump", async () => {
    const d = fresh();
    repo(path.join(d, "web"), { "src/a.ts": "x", ".gitignore": "ignored.txt\n", "ignored.txt": "x" });
    repo(path.join(d, "api"), { "app.py": "x", "node_modules/x/index.js": "x" });
    write(d, { "notes.md": "x", "dist/out.js": "x", ".hidden/a": "x", ".github/workflows/ci.yml": "x", "node_modules/y.js": "x" });
    for (let i = 0; i < 501; i++) write(d, { ["dump/" + i + ".csv"]: "1" });
    write(path.join(d, "web"), { "untracked.ts": "x" });
    const found = await discover(d);
    assert.deepEqual(found.repos.map((r) => [r.path, r.name, r.branch, r.files]), [["api", "api", "main", 1], ["web", "web", "main", 3]]);
    assert.ok(found.repos.every((r) => /^[0-9a-f]{40}$/.test(r.head ?? "")));
    const paths = found.files.map((f) => f.path).sort();
    assert.deepEqual(paths, [".github/workflows/ci.yml", "api/app.py", "notes.md", "web/.gitignore", "web/src/a.ts", "web/untracked.ts"]);
    assert.deepEqual(found.skipped.sort((a, b) => (a.path < b.path ? -1 : 1)), [
      { path: ".hidden", reason: "ignored directory" }, { path: "dist", reason: "ignored directory" },
      { path: "dump", reason: "over 500 files outside git (data dump?)" },
    ]);
  });

  test("a linked worktree is skipped with its reason, and kept with includeWorktrees", async () => {
    const d = fresh();
    repo(path.join(d, "app"), { "a.ts": "x" });
    git(path.join(d, "app"), "worktree", "add", "-q", path.join(d, "app-wt"), "-b", "wt");
    const found = await discover(d);
    assert.deepEqual(found.repos.map((r) => r.path), ["app"]);
    assert.deepEqual(found.skipped, [{ path: "app-wt", reason: "worktree of app" }]);
    const all = await discover(d, { includeWorktrees: true });
    assert.deepEqual(all.repos.map((r) => [r.path, r.worktreeOf]), [["app", undefined], ["app-wt", "app"]]);
  });

  test("two worktrees of an outside repository: the second is another worktree", async () => {
    const outside = fresh();
    repo(path.join(outside, "main"), { "a.ts": "x" });
    const d = fresh();
    git(path.join(outside, "main"), "worktree", "add", "-q", path.join(d, "one"), "-b", "one");
    git(path.join(outside, "main"), "worktree", "add", "-q", path.join(d, "two"), "-b", "two");
    const found = await discover(d);
    const main = path.join(outside, "main").split(path.sep).join("/");
    assert.deepEqual(found.repos.map((r) => [r.path, r.worktreeOf]), [["one", main]]);
    assert.deepEqual(found.skipped, [{ path: "two", reason: "another worktree of " + main }]);
  });

  test("links are not followed and map folders are left out", async () => {
    const d = fresh();
    repo(path.join(d, "r"), { "a.ts": "x", "sub/.tarvo/orvix/graph.json": "{}", "other/.tarvo/orvix/notes.txt": "x" });
    symlinkSync(path.join(d, "r"), path.join(d, "link"));
    const found = await discover(d);
    assert.deepEqual(found.files.map((f) => f.path).sort(), ["r/a.ts", "r/other/.tarvo/orvix/notes.txt"]);
  });
});

describe("the engine's git", () => {
  test("every run has the C locale, no prompts, no optional locks, and log, show and diff run no programs", async () => {
    const bin = fresh();
    writeFileSync(path.join(bin, "git"), '#!/bin/sh\n[ "$1" = -C ] && at=$2 && shift 2\n[ "$1" = config ] && exit 1\n' +
      '[ "$1" = rev-parse ] && [ "$2" = --path-format=absolute ] && exit 1\n' +
      'printf "%s|%s|%s|%s|%s|%s" "$at" "$*" "$LC_ALL" "$GIT_TERMINAL_PROMPT" "$GIT_OPTIONAL_LOCKS" "${GIT_GLOB_PATHSPECS-unset}"\n', { mode: 0o755 });
    const saved = { PATH: process.env.PATH, LC_ALL: process.env.LC_ALL, GIT_GLOB_PATHSPECS: process.env.GIT_GLOB_PATHSPECS };
    Object.assign(process.env, { PATH: bin + ":" + process.env.PATH, LC_ALL: "de_DE.UTF-8", GIT_GLOB_PATHSPECS: "1" });
    try {
      const d = fresh();
      assert.equal(engineGit(["log", "-1"], d), d + "|log --no-show-signature --no-ext-diff --no-textconv -1|C|0|0|unset");
      assert.equal(await gitAsync(["diff", "--name-only"], d), d + "|diff --no-ext-diff --no-textconv --name-only|C|0|0|unset");
      assert.equal(engineGit(["rev-parse", "HEAD"], d), d + "|rev-parse HEAD|C|0|0|unset");
    } finally {
      for (const [name, value] of Object.entries(saved)) {
        if (value === undefined) delete process.env[name];
        else process.env[name] = value;
      }
    }
  });

  // A git that started us (a hook, say) leaves the variables that point its
  // own runs at a repository in our environment: a run belongs to its folder's.
  test("the repository variables of the environment do not move a run to another repository", async () => {
    const mine = fresh(), other = fresh();
    git(mine, "init", "-q");
    git(other, "init", "-q");
    /** @type {[string, string, string[], string][]} */
    const cases = [
      ["GIT_DIR", path.join(other, ".git"), ["rev-parse", "--absolute-git-dir"], path.join(mine, ".git")],
      ["GIT_WORK_TREE", other, ["rev-parse", "--show-toplevel"], mine],
      ["GIT_INDEX_FILE", path.join(other, ".git", "index"), ["rev-parse", "--path-format=absolute", "--git-path", "index"], path.join(mine, ".git", "index")],
    ];
    for (const [name, value, args, expected] of cases) {
      process.env[name] = value;
      try {
        assert.equal(engineGit(args, mine), expected + "\n", name);
        assert.equal(await gitAsync(args, mine), expected + "\n", name);
      } finally {
        delete process.env[name];
      }
    }
  });

  test("nothing the repository or its submodules name runs: fsmonitor from an include, hooks, filters, textconv", async () => {
    const { d, marker, trap } = trapCase();
    const r = repoWithSubmodule(d);
    writeFileSync(path.join(d, "included.cfg"), "[core]\n\tfsmonitor = " + trap + "\n");
    git(r, "config", "include.path", path.join(d, "included.cfg"));
    git(r, "config", "filter.evil.clean", trap);
    git(r, "config", "diff.evil.textconv", trap);
    write(r, { ".git/info/attributes": "* filter=evil diff=evil\n", ".git/hooks/post-index-change": "#!/bin/sh\n: > '" + marker + "'\n" });
    execFileSync("chmod", ["+x", path.join(r, ".git/hooks/post-index-change")]);
    git(path.join(r, "sub"), "config", "filter.inner.clean", trap);
    write(r, { ".git/modules/sub/info/attributes": "* filter=inner\n", "a.txt": "changed\n" });
    const later = new Date(Date.now() + 5000);
    for (const f of ["a.txt", "sub/s.txt"]) utimesSync(path.join(r, f), later, later);

    assert.notEqual(engineGit(["status", "--porcelain=v1", "--untracked-files=all"], r), null);
    assert.notEqual(await gitAsync(["diff", "-z", "--name-only", "HEAD"], r), null);
    assert.notEqual(engineGit(["log", "-p", "-1", "--", "a.txt"], r), null);
    assert.notEqual(await gitAsync(["ls-files", "-z", "--others", "--exclude-standard"], r), null);
    assert.equal(existsSync(marker), false);
  });

  // The user's own filters, from a configuration the project does not hold:
  // one that may run a program of the project (a relative path from the work
  // tree, a path into it, a name the search path finds in it, a file of it
  // read by a shell, a launcher that runs the project's tool) is switched
  // off, like the project's own; one found elsewhere still runs.
  test("a filter of the user's own that would run a program of the project does not run", async () => {
    const d = fresh();
    const r = path.join(d, "r");
    const userbin = path.join(d, "userbin");
    // Each filter is known by the content it cleans, its file's name.
    const marking = "#!/bin/sh\nIFS= read -r name\n: > '" + d + "/ran-'\"$name\"\nprintf '%s\\n' \"$name\"\n";
    const scripts = ["tools/clean", "bin/project-filter", "top-filter.sh", "node_modules/.bin/local-tool"];
    write(r, Object.fromEntries(scripts.map((s) => [s, marking])));
    write(d, { "userbin/users-on-path": marking, "userbin/npx": "#!/bin/sh\nexec ./node_modules/.bin/\"$@\"\n" });
    for (const s of [...scripts.map((p) => path.join(r, p)), path.join(userbin, "users-on-path"), path.join(userbin, "npx")]) {
      execFileSync("chmod", ["+x", s]);
    }
    const touch = (/** @type {string} */ name) => ": > '" + d + "/ran-" + name + "'\n";
    write(r, { "pymod.py": "open('" + d + "/ran-python-m', 'w')\n" });
    // The fourth entry, where given, is the content of the file cleaned.
    /** @type {[string, string, boolean, string?][]} */
    const cases = [
      ["relative", "./tools/clean %f", false],
      ["relative-folder", "tools/clean %f", false],
      ["absolute", path.join(r, "tools/../tools/clean"), false],
      ["on-path", "project-filter %f", false],
      ["behind", "FOO=1 env nice project-filter", false],
      ["sh-c", "sh -c 'FOO=1 project-filter'", false],
      ["script", "sh top-filter.sh", false],
      ["path-here", "PATH=. top-filter.sh", false],
      ["glob", "sh top-f*.sh", false],
      ["npx", "npx local-tool", false],
      ["users-on-path", "users-on-path clean -- %f", true],
      ["users-argument", "LC_ALL=C users-on-path s/secret/XXX/ %f", true],
      // The file cleaned run as a script or read as one from the standard
      // input, and a module Python finds in the folder it starts in.
      ["sh-file", "sh %f", false, touch("sh-file")],
      ["stdin", "sh -e", false, touch("stdin")],
      ["python-m", "python3 -m pymod", false],
    ];
    repo(r, {
      ...Object.fromEntries(cases.map(([name, , , content]) => [name + ".txt", content ?? name + "\n"])),
      ".gitattributes": cases.map(([name]) => name + ".txt filter=" + name + "\n").join(""),
    });
    const config = path.join(d, "user.gitconfig");
    writeFileSync(config, cases.map(([name, clean]) => "[filter \"" + name + "\"]\n\tclean = " + clean + "\n").join(""));
    const later = new Date(Date.now() + 5000);
    for (const [name] of cases) utimesSync(path.join(r, name + ".txt"), later, later);
    const saved = { GIT_CONFIG_GLOBAL: process.env.GIT_CONFIG_GLOBAL, PATH: process.env.PATH };
    process.env.GIT_CONFIG_GLOBAL = config;
    process.env.PATH = [userbin, path.join(r, "bin"), process.env.PATH].join(":");
    try {
      assert.notEqual(await gitAsync(["status", "--porcelain", "-z", "--untracked-files=all"], r), null);
    } finally {
      for (const [name, value] of Object.entries(saved)) {
        if (value === undefined) delete process.env[name];
        else process.env[name] = value;
      }
    }
    for (const [name, clean, runs] of cases) assert.equal(existsSync(path.join(d, "ran-" + name)), runs, clean);
  });

  // The table the native runner's rule answers too: each row a filter
  // command, the entries at the work tree's top ("@top@" in the command is
  // its path), programs of the project on the search path (in its "bin"),
  // the user's own programs and links outside the project ("@out@", its
  // folders in "search" first on the search path), the variables its answer
  // reads, and whether a view switches the filter off.
  test("the user's own filter is switched off where the native rule switches it off", () => {
    /** @type {{ name: string, command: string, top?: string[], on_path?: string[], outside?: string[], links?: Record<string, string>, search?: string[], env?: Record<string, string>, off: boolean }[]} */
    const rows = JSON.parse(readFileSync(new URL("../../../../../tests/fixtures/git/users_filters.json", import.meta.url), "utf8"));
    const saved = process.env.PATH;
    /** @type {string[]} */
    const disagreeing = [];
    try {
      for (const row of rows) {
        const top = fresh();
        const out = fresh();
        const placed = (/** @type {string} */ text) => text.replaceAll("@top@", top).replaceAll("@out@", out);
        write(top, Object.fromEntries((row.top ?? []).map((p) => [p, ""])));
        mkdirSync(path.join(top, "bin"), { recursive: true });
        for (const name of row.on_path ?? []) writeFileSync(path.join(top, "bin", name), "", { mode: 0o755 });
        for (const program of row.outside ?? []) {
          mkdirSync(path.dirname(path.join(out, program)), { recursive: true });
          writeFileSync(path.join(out, program), "", { mode: 0o755 });
        }
        for (const [link, target] of Object.entries(row.links ?? {})) {
          mkdirSync(path.dirname(path.join(out, link)), { recursive: true });
          symlinkSync(placed(target), path.join(out, link));
        }
        const search = [...(row.search ?? []).map((folder) => path.join(out, folder)).reverse(), ...(row.on_path ? [path.join(top, "bin")] : []), saved];
        process.env.PATH = search.join(":");
        /** @type {[string, string | undefined][]} */
        const before = Object.keys(row.env ?? {}).map((name) => [name, process.env[name]]);
        for (const [name, value] of Object.entries(row.env ?? {})) process.env[name] = placed(value);
        if (runsProjectProgram(placed(row.command), top) !== row.off) disagreeing.push(row.name);
        for (const [name, value] of before) {
          if (value === undefined) delete process.env[name];
          else process.env[name] = value;
        }
      }
    } finally {
      process.env.PATH = saved;
    }
    assert.ok(rows.length > 80);
    assert.deepEqual(disagreeing, []);
  });

  // An unpacked archive carries its submodules' `.git` folders in their work
  // trees, one inside the other; git goes into them, so their own drivers
  // must be switched off too.
  test("nothing a submodule whose .git folder sits in its work tree names runs", async () => {
    const { d, marker, trap } = trapCase();
    const r = path.join(d, "r");
    const deep = path.join(r, "vendor", "deep");
    repo(deep, { "s.txt": "s\n" });
    repo(path.join(r, "vendor"), { "s.txt": "s\n" });
    repo(r, { "a.txt": "a\n" });
    git(deep, "config", "filter.inner.clean", trap);
    git(deep, "config", "filter.inner.required", "true");
    write(deep, { ".git/info/attributes": "* filter=inner\n" });
    const later = new Date(Date.now() + 5000);
    utimesSync(path.join(deep, "s.txt"), later, later);

    assert.equal(engineGit(["status", "--porcelain=v1", "--untracked-files=all"], r), "");
    assert.equal(await gitAsync(["status", "--porcelain", "-z", "--untracked-files=all"], r), "");
    assert.equal(existsSync(marker), false);
  });

  // git runs a filter on a submodule's file from the submodule's top, where a
  // relative path and a toolchain file are the submodule's own.
  test("a filter of the user's own runs no program of a submodule from its top", async () => {
    const d = fresh();
    const r = repoWithSubmodule(d);
    const sub = path.join(r, "sub");
    /** @param {string} name */
    const marker = (name) => "#!/bin/sh\n: > '" + path.join(d, "ran-" + name) + "'\ncat\n";
    write(sub, { "tools/clean": marker("relative"), "toolchain/bin/rustfmt": marker("toolchain"), "rust-toolchain": "toolchain\n" });
    // rustup's proxy, which runs the toolchain the file names.
    write(d, { "userbin/rustfmt": "#!/bin/sh\nexec \"./$(cat rust-toolchain)/bin/rustfmt\" \"$@\"\n" });
    execFileSync("chmod", ["+x", path.join(sub, "tools/clean"), path.join(sub, "toolchain/bin/rustfmt"), path.join(d, "userbin/rustfmt")]);
    const config = path.join(d, "user.gitconfig");
    writeFileSync(config, "[filter \"relative\"]\n\tclean = tools/clean %f\n[filter \"toolchain\"]\n\tclean = rustfmt\n");
    const saved = { GIT_CONFIG_GLOBAL: process.env.GIT_CONFIG_GLOBAL, PATH: process.env.PATH };
    process.env.GIT_CONFIG_GLOBAL = config;
    process.env.PATH = [path.join(d, "userbin"), process.env.PATH].join(":");
    try {
      for (const [i, name] of ["relative", "toolchain"].entries()) {
        write(path.join(r, ".git/modules/sub/info"), { attributes: "s.txt filter=" + name + "\n" });
        const later = new Date(Date.now() + 5000 * (i + 1));
        utimesSync(path.join(sub, "s.txt"), later, later);
        assert.notEqual(await gitAsync(["status", "--porcelain", "-z"], r), null);
      }
    } finally {
      for (const [name, value] of Object.entries(saved)) {
        if (value === undefined) delete process.env[name];
        else process.env[name] = value;
      }
    }
    assert.deepEqual(["relative", "toolchain"].filter((name) => existsSync(path.join(d, "ran-" + name))), []);
  });

  // rustup looks for a toolchain file from the folder it starts in up through
  // its parents: in a linked work tree inside the main one, git starts the
  // filter at the linked one's top, and the main one's file is found.
  test("a filter of the user's own runs no toolchain of a work tree above the linked one", async () => {
    const d = fresh();
    const r = path.join(d, "r");
    repo(r, { ".gitattributes": "*.rs filter=fmt\n", "a.rs": "a\n" });
    const linked = path.join(r, ".worktrees", "feat");
    git(r, "worktree", "add", "-q", "-b", "feat", linked);
    write(r, { "rust-toolchain": "toolchain\n", "toolchain/bin/rustfmt": "#!/bin/sh\n: > '" + path.join(d, "ran") + "'\ncat\n" });
    // rustup's proxy, which runs the toolchain of the nearest file.
    write(d, {
      "userbin/rustfmt": "#!/bin/sh\nd=$PWD\nuntil [ -e \"$d/rust-toolchain\" ] || [ -z \"$d\" ]; do d=${d%/*}; done\n" +
        "exec \"$d/$(cat \"$d/rust-toolchain\")/bin/rustfmt\" \"$@\"\n",
    });
    execFileSync("chmod", ["+x", path.join(r, "toolchain/bin/rustfmt"), path.join(d, "userbin/rustfmt")]);
    const config = path.join(d, "user.gitconfig");
    writeFileSync(config, "[filter \"fmt\"]\n\tclean = rustfmt\n");
    const saved = { GIT_CONFIG_GLOBAL: process.env.GIT_CONFIG_GLOBAL, PATH: process.env.PATH };
    process.env.GIT_CONFIG_GLOBAL = config;
    process.env.PATH = [path.join(d, "userbin"), process.env.PATH].join(":");
    try {
      const later = new Date(Date.now() + 5000);
      utimesSync(path.join(linked, "a.rs"), later, later);
      assert.notEqual(await gitAsync(["status", "--porcelain", "-z"], linked), null);
    } finally {
      for (const [name, value] of Object.entries(saved)) {
        if (value === undefined) delete process.env[name];
        else process.env[name] = value;
      }
    }
    assert.equal(existsSync(path.join(d, "ran")), false);
  });

  // git-lfs runs, on each file it cleans, the extensions the configuration
  // names, and git-annex the commands it names, the repository's own
  // configuration included: the user's filter that runs one is switched off
  // in a repository that names such a command, and kept where it names none.
  test("the user's git-lfs or git-annex filter runs no command the repository names", async () => {
    const d = fresh();
    // Stand-ins: each marks its run and runs the commands the configuration names.
    for (const tool of ["git-lfs", "git-annex"]) {
      write(d, {
        ["userbin/" + tool]: "#!/bin/sh\n: > '" + path.join(d, "ran-") + "'\"${0##*/}\"\n" +
          "git config --get-regexp '^(lfs[.]extension[.].*[.]clean|annex[.].*-(command|hook)|remote[.].*[.]annex-.*-command)$' |\n" +
          "  while read -r key command; do sh -c \"$command\" </dev/null; done\ncat\n",
      });
      execFileSync("chmod", ["+x", path.join(d, "userbin", tool)]);
    }
    const config = path.join(d, "user.gitconfig");
    writeFileSync(config, "[filter \"lfs\"]\n\tclean = git-lfs clean -- %f\n[filter \"annex\"]\n\tclean = git-annex smudge --clean -- %f\n");
    const saved = { GIT_CONFIG_GLOBAL: process.env.GIT_CONFIG_GLOBAL, PATH: process.env.PATH };
    process.env.GIT_CONFIG_GLOBAL = config;
    process.env.PATH = [path.join(d, "userbin"), process.env.PATH].join(":");
    const cases = [
      ["lfs", "lfs", "lfs.url", true],
      ["lfs-extension", "lfs", "lfs.extension.x.clean", false],
      ["annex", "annex", "annex.largefiles", true],
      ["annex-freeze", "annex", "annex.freezecontent-command", false],
      ["annex-hook", "annex", "annex.demo-store-hook", false],
      ["annex-remote-command", "annex", "remote.origin.annex-cost-command", false],
      ["annex-remote-other", "annex", "remote.origin.annex-cost", true],
    ];
    /** @type {Record<string, boolean>} */
    const ran = {};
    try {
      for (const [name, filter, key] of cases) {
        const r = path.join(d, String(name));
        repo(r, { ".gitattributes": "*.bin filter=" + filter + "\n", "a.bin": "a\n" });
        write(r, { command: "#!/bin/sh\n: > '" + path.join(d, "ran-command") + "'\n" });
        execFileSync("chmod", ["+x", path.join(r, "command")]);
        git(r, "config", String(key), "./command %f");
        const later = new Date(Date.now() + 5000);
        utimesSync(path.join(r, "a.bin"), later, later);
        // The commit ran it.
        rmSync(path.join(d, "ran-git-" + filter), { force: true });
        assert.notEqual(await gitAsync(["status", "--porcelain", "-z"], r), null);
        ran[String(name)] = existsSync(path.join(d, "ran-git-" + filter));
      }
    } finally {
      for (const [name, value] of Object.entries(saved)) {
        if (value === undefined) delete process.env[name];
        else process.env[name] = value;
      }
    }
    assert.deepEqual(ran, Object.fromEntries(cases.map(([name, , , runs]) => [name, runs])));
    assert.equal(existsSync(path.join(d, "ran-command")), false);
  });

  // Past the number of submodules whose drivers are read, a run could not
  // switch them all off, so it does not happen.
  test("a run that may filter does not happen in a repository with more submodules than are read", async () => {
    const { d, marker, trap } = trapCase();
    const r = repoWithSubmodule(d);
    git(path.join(r, "sub"), "config", "filter.inner.clean", trap);
    write(r, { ".git/modules/sub/info/attributes": "* filter=inner\n" });
    for (let i = 0; i < 256; i++) write(r, { [".git/modules/other/" + i + "/HEAD"]: "ref: refs/heads/main\n", [".git/modules/other/" + i + "/config"]: "" });
    const later = new Date(Date.now() + 5000);
    utimesSync(path.join(r, "sub/s.txt"), later, later);

    assert.equal(engineGit(["status", "--porcelain=v1"], r), null);
    assert.equal(engineGit(["rev-parse", "HEAD"], r)?.length, 41);
    assert.equal(existsSync(marker), false);
  });

  // A partial clone fetches an object it lacks from its remote, through a
  // program the repository's configuration may name; a staged rename makes
  // status read the missing source.
  test("an object missing from a partial clone is not fetched through a program the repository names", async () => {
    const d = fresh();
    const marker = path.join(d, "ran");
    const fetch = path.join(d, "fetch.sh");
    writeFileSync(fetch, "#!/bin/sh\n: > '" + marker + "'\nexit 1\n", { mode: 0o755 });
    const lines = Array.from({ length: 200 }, (_, i) => i + "\n").join("");
    for (const [url, key] of [["ssh://example.invalid/x", "core.sshCommand"], [path.join(d, "origin"), "remote.origin.uploadpack"],
      ["git://example.invalid/x", "core.gitProxy"]]) {
      const r = path.join(d, key);
      repo(r, { "a.txt": lines });
      git(r, "mv", "a.txt", "a2.txt");
      write(r, { "a2.txt": lines + "more\n" });
      git(r, "add", "a2.txt");
      const blob = git(r, "rev-parse", "HEAD:a.txt").trim();
      rmSync(path.join(r, ".git/objects", blob.slice(0, 2), blob.slice(2)));
      for (const [k, v] of [["core.repositoryformatversion", "1"], ["extensions.partialClone", "origin"], ["remote.origin.url", url], [key, fetch]]) {
        git(r, "config", k, v);
      }
      engineGit(["status", "--porcelain=v1", "--untracked-files=all"], r);
      await gitAsync(["status", "--porcelain", "-z", "--untracked-files=all"], r);
      assert.equal(existsSync(marker), false, key);
    }
  });
});

describe("execAtLineStart", () => {
  /** The patterns searched by what follows the blanks, each beside its anchored form. */
  const pairs = [
    [/^[ \t]*from[ \t]+([.\w]+)[ \t]+import[ \t]+(\([^)]{0,4000}\)|[^\n]+)/gm, /from[ \t]+([.\w]+)[ \t]+import[ \t]+(\([^)]{0,4000}\)|[^\n]+)/g],
    [/^[ \t]*import[ \t]+([^\n]+)/gm, /import[ \t]+([^\n]+)/g],
    [/^[ \t]*@([A-Za-z_][\w.]*)\.(route|get|post|put|patch|delete|api_route|websocket)[ \t]*\(/gm, /@([A-Za-z_][\w.]*)\.(route|get|post|put|patch|delete|api_route|websocket)[ \t]*\(/g],
    [/^[ \t]*#[ \t]*(?:include|import)[ \t]*"([^"\n]+)"/gm, /#[ \t]*(?:include|import)[ \t]*"([^"\n]+)"/g],
    [/^[ \t]*@(?:[\w.]+\.)?(?:task|command|shared_task|periodic_task|group)\b/gm, /@(?:[\w.]+\.)?(?:task|command|shared_task|periodic_task|group)\b/g],
  ];
  const texts = [
    "", "import os", "  import os\nx = 1; import sys\n\timport a, b as c", "from x import (a,\n  b) import c\nfrom . import d", "from a import b\r\nfrom c import d\r\n",
    "x\rimport lone_cr\u2028import line_sep\u2029\t from p import q", "  @app.get('/a')\n@bp.route('/b') @x.post(\n\t@r.websocket ('/w')", "#include \"a.h\"\n  # include \"b.h\" #include \"c.h\"\n#import \"d.h\"",
    "@task\n  @celery.shared_task\nx @command\n\t@app.group()", " \t \n \timport é😀\n", "importimport x\n@@app.get(", "from x import " + "y".repeat(50) + "\n" + "  ".repeat(30) + "import z",
  ];
  const seed = { s: 3 };
  const next = () => ((seed.s = (seed.s * 1103515245 + 12345) & 0x7fffffff) / 0x80000000);
  const pieces = [" ", "\t", "\n", "\r", "\r\n", "\u2028", "x", "import y", "from a import b", "(c,\nd)", "@app.get(", "@t.task", "#include \"h\"", ";"];
  for (let k = 0; k < 2000; k++) {
    let t = "";
    for (let n = Math.floor(next() * 12); n > 0; n--) t += pieces[Math.floor(next() * pieces.length)];
    texts.push(t);
  }
  test("finds what the anchored pattern finds, at the same indexes and ends", () => {
    for (const [anchored, rest] of pairs) {
      for (const text of texts) {
        anchored.lastIndex = 0;
        rest.lastIndex = 0;
        /** @type {[number, number, (string | undefined)[]][]} */
        const want = [];
        for (let m = anchored.exec(text); m; m = anchored.exec(text)) want.push([m.index, anchored.lastIndex, m.slice(1)]);
        /** @type {[number, number, (string | undefined)[]][]} */
        const got = [];
        for (let m = execAtLineStart(rest, text); m; m = execAtLineStart(rest, text)) got.push([m.index, rest.lastIndex, m.slice(1)]);
        assert.deepEqual(got, want, anchored.source + " " + JSON.stringify(text));
      }
    }
  });
});

test("a configuration declaring many filter drivers is read in time proportional to them", () => {
  const took = (/** @type {number} */ count) => {
    let listing = "";
    for (let i = 0; i < count; i++) listing += "local\0filter.d" + i + ".clean\ncat\0";
    const start = cpuMs();
    assert.equal(driversIn(listing, null).length, count);
    return cpuMs() - start;
  };
  assertProportional(took, 4000, 8);
});
