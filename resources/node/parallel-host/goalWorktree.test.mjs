// node --test suite of the task worktree module against real repositories.
import assert from "node:assert/strict";
import { existsSync, linkSync, mkdirSync, readdirSync, readFileSync, realpathSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, test } from "node:test";

import {
  branches,
  commitFiles,
  git,
  head,
  makeRepo,
  mergeInProgress,
  scratch,
  writeFiles,
} from "../../../tests/fixtures/builder/repo.mjs";
import { fifoAt } from "../../../tests/fixtures/fifo.mjs";
import {
  createTaskWorktree,
  inspectWorktreeSupport,
  isValidWorktreeId,
  listActiveTaskWorktrees,
  mergeTaskWorktree,
  parseTaskBranch,
  parseTaskWorktreeList,
  prepareBuilderRetryWorktrees,
  promoteApprovedTaskWorktree,
  removeTaskWorktree,
  taskWorktreeBranch,
  taskWorktreeRelativePath,
} from "./goalWorktree.mjs";

const excludeFile = (root) => join(root, ".git", "info", "exclude");

/** Creates a task worktree and asserts that it worked. */
function create(root, goal, task, base) {
  const made = createTaskWorktree(root, goal, task, base);
  assert.equal(made.ok, true, JSON.stringify(made));
  return made;
}

describe("naming", { concurrency: true }, () => {
  test("identifier rule", () => {
    const cases = [
      ["a", true],
      ["A9_-x", true],
      ["x".repeat(64), true],
      ["x".repeat(65), false],
      ["", false],
      ["-a", false],
      ["_a", false],
      ["a/b", false],
      ["a.b", false],
      ["é", false],
      [7, false],
      [null, false],
    ];
    for (const [value, expected] of cases) assert.equal(isValidWorktreeId(value), expected, String(value));
  });

  test("branch and folder names; invalid ids throw", () => {
    assert.equal(taskWorktreeBranch("g1", "t-2"), "vund-studio/goal-g1/task-t-2");
    assert.equal(taskWorktreeRelativePath("g1", "t-2"), ".vund-studio/worktrees/g1-t-2");
    assert.throws(() => taskWorktreeBranch("g1", "-x"), { message: "goalId/taskId inválido para worktree de tarefa." });
    assert.throws(() => taskWorktreeRelativePath("", "x"), { message: "goalId/taskId inválido para worktree de tarefa." });
  });

  test("parseTaskBranch takes only the whole form", () => {
    assert.deepEqual(parseTaskBranch("vund-studio/goal-g_1/task-a-b"), { goalId: "g_1", taskId: "a-b" });
    for (const name of ["vund-studio/goal-g/task-", "vund-studio/goal-/task-a", "vund-studio/goal-g/x/task-a",
      "refs/heads/vund-studio/goal-g/task-a", "vund-studio/goal-g/task-a/b", "main", 3]) {
      assert.equal(parseTaskBranch(name), null, String(name));
    }
  });
});

describe("inspectWorktreeSupport", { concurrency: true }, () => {
  test("a plain folder is not a repository and stays without .git", () => {
    const folder = scratch("plain-");
    const probe = inspectWorktreeSupport(folder);
    assert.equal(probe.reason, "not-a-git-repo");
    assert.match(probe.message, /não inicializa Git automaticamente/);
    assert.equal(existsSync(join(folder, ".git")), false);
  });

  test("missing folder, empty repository, detached HEAD, untracked file", () => {
    assert.equal(inspectWorktreeSupport(join(scratch(), "none")).reason, "cwd-not-found");
    assert.equal(inspectWorktreeSupport("  ").reason, "cwd-not-found");

    const empty = scratch("empty-");
    git(empty, "init", "-q", "-b", "main");
    const noCommits = inspectWorktreeSupport(empty);
    assert.equal(noCommits.reason, "no-commits");
    assert.equal(noCommits.repoRoot, realpathSync(empty));

    const { root, head: first } = makeRepo();
    assert.deepEqual(inspectWorktreeSupport(join(root)), {
      ok: true, repoRoot: realpathSync(root), headCommit: first, headBranch: "main", dirty: false,
    });
    writeFileSync(join(root, "new.txt"), "x");
    assert.equal(inspectWorktreeSupport(root).dirty, true);
    git(root, "checkout", "-q", "--detach");
    const detached = inspectWorktreeSupport(root);
    assert.equal(detached.ok, true);
    assert.equal(detached.headBranch, null);
  });
});

// git prints the top level's path as it is, and a folder's name may end in
// white space or a line break: the task worktrees of such a project are made,
// merged and removed in its own repository, never in the one whose name lacks
// that end.
describe("a project whose folder name ends in white space or a line break", { concurrency: true }, () => {
  for (const end of [" ", "\t", "\n"]) {
    test(JSON.stringify(end), () => {
      const { root } = makeRepo();
      const other = root + end;
      mkdirSync(other);
      git(other, "init", "-q", "-b", "main");
      const first = commitFiles(other, { "README.md": "other\n" }, "initial");
      assert.equal(inspectWorktreeSupport(other).repoRoot, realpathSync(other));
      const made = create(other, "g1", "a");
      assert.equal(made.repoRoot, realpathSync(other));
      assert.deepEqual(branches(root), ["main"]);
      commitFiles(made.path, { "task.txt": "done\n" }, "task");
      assert.equal(mergeTaskWorktree(other, made.branch, "main").ok, true);
      assert.notEqual(head(other), first);
      const removed = removeTaskWorktree(other, made.path, { deleteBranch: "force" });
      assert.deepEqual(branches(root), ["main"]);
      // A line break splits the lines of git's worktree listing, where such a
      // worktree is then not found: nothing is removed.
      if (end === "\n") {
        assert.equal(removed.reason, "not-a-task-worktree");
        return;
      }
      assert.equal(removed.ok, true);
      assert.deepEqual(branches(other), ["main"]);
      assert.equal(existsSync(made.path), false);
    });
  }
});

describe("createTaskWorktree", { concurrency: true }, () => {
  test("creates branch and folder; the exclude entry is added once and keeps the probe clean", () => {
    const { root, head: first } = makeRepo();
    writeFileSync(excludeFile(root), "*.log");
    const made = create(root, "g1", "a");
    assert.deepEqual(made, {
      ok: true,
      repoRoot: realpathSync(root),
      branch: "vund-studio/goal-g1/task-a",
      path: join(realpathSync(root), ".vund-studio/worktrees/g1-a"),
      baseCommit: first,
      excludeAdded: true,
    });
    const once = readFileSync(excludeFile(root), "utf8");
    assert.equal(once, "*.log\n# Vund Studio: worktrees temporários de tarefas paralelas\n/.vund-studio/worktrees/\n");
    assert.equal(create(root, "g1", "b").excludeAdded, false);
    assert.equal(readFileSync(excludeFile(root), "utf8"), once);
    assert.equal(inspectWorktreeSupport(root).dirty, false);
  });

  test("an exclude file that is a FIFO, a link or a second name of a file elsewhere is refused, never waited on or written through", (t) => {
    const { root } = makeRepo();
    const elsewhere = join(scratch("elsewhere-"), "exclude");
    writeFileSync(elsewhere, "kept\n");
    /** @type {[string, () => void, RegExp][]} */
    const cases = [
      ["a FIFO", () => fifoAt(t, excludeFile(root)), /EINVAL: not a regular file/],
      ["a link", () => symlinkSync(elsewhere, excludeFile(root)), /ELOOP: /],
      // An append in place would reach the file under its other name too.
      ["a hard link", () => linkSync(elsewhere, excludeFile(root)), /has other names/],
    ];
    for (const [name, make, error] of cases) {
      rmSync(excludeFile(root), { force: true });
      make();
      assert.throws(() => createTaskWorktree(root, "g1", "a"), error, name);
    }
    assert.equal(readFileSync(elsewhere, "utf8"), "kept\n");
  });

  test("a link at the repository's info folder is refused; the exclude entry is never written where it leads", () => {
    const { root } = makeRepo();
    const elsewhere = scratch("elsewhere-");
    rmSync(join(root, ".git", "info"), { recursive: true, force: true });
    symlinkSync(elsewhere, join(root, ".git", "info"));
    assert.throws(() => createTaskWorktree(root, "g1", "a"), /info is a link or not a folder/);
    assert.deepEqual(readdirSync(elsewhere), []);
  });

  test("a link the project carries at the managed folder is refused; no checkout lands where it leads", () => {
    for (const linked of [".vund-studio", ".vund-studio/worktrees"]) {
      const { root } = makeRepo();
      const elsewhere = scratch("elsewhere-");
      mkdirSync(dirname(join(root, linked)), { recursive: true });
      symlinkSync(elsewhere, join(root, linked));
      const made = createTaskWorktree(root, "g1", "a");
      assert.equal(made.reason, "managed-not-a-folder", linked);
      assert.deepEqual(readdirSync(elsewhere), [], linked);
      assert.equal(git(root, "branch", "--list", "vund-studio/*").trim(), "", linked);
    }
  });

  test("refusals: ids, base references, existing branch and folder", () => {
    const { root } = makeRepo();
    assert.equal(createTaskWorktree(root, "g1", "-a").reason, "invalid-id");
    for (const base of ["-x", "main@{1}", "  "]) {
      assert.equal(createTaskWorktree(root, "g1", "a", base).reason, "invalid-base-ref", base);
    }
    assert.equal(createTaskWorktree(root, "g1", "a", "nope").reason, "base-ref-not-found");
    git(root, "branch", "vund-studio/goal-g1/task-a");
    const exists = createTaskWorktree(root, "g1", "a");
    assert.equal(exists.reason, "branch-exists");
    assert.equal(exists.branch, "vund-studio/goal-g1/task-a");
    mkdirSync(join(root, ".vund-studio/worktrees/g1-b"), { recursive: true });
    assert.equal(createTaskWorktree(root, "g1", "b").reason, "path-exists");
  });

  test("a base reference starts the branch there", () => {
    const { root, head: first } = makeRepo();
    commitFiles(root, { "b.txt": "b" });
    const made = create(root, "g1", "a", first.toUpperCase());
    assert.equal(made.baseCommit, first);
    assert.equal(head(made.path), first);
  });

  test("a seventh worktree of one goal is refused; other goals do not count", () => {
    const { root } = makeRepo();
    for (const task of ["o1", "o2"]) create(root, "other", task);
    for (const task of ["1", "2", "3", "4", "5", "6"]) create(root, "g1", task);
    const seventh = createTaskWorktree(root, "g1", "7");
    assert.equal(seventh.reason, "worker-limit");
    assert.equal(seventh.message, "Este objetivo já tem 6 worktrees de tarefa ativos.");
    assert.equal(existsSync(join(root, ".vund-studio/worktrees/g1-7")), false);
    assert.equal(createTaskWorktree(root, "g2", "1").ok, true);
  });
});

describe("mergeTaskWorktree", { concurrency: true }, () => {
  test("merges with a merge commit; a contained branch is already up to date", () => {
    const { root, head: first } = makeRepo();
    const task = create(root, "g1", "a");
    commitFiles(task.path, { "a.txt": "a\n" });
    const merged = mergeTaskWorktree(root, task.branch, "main");
    assert.equal(merged.ok, true, JSON.stringify(merged));
    assert.equal(merged.preMergeHead, first);
    assert.equal(merged.alreadyUpToDate, false);
    assert.equal(git(root, "rev-list", "--parents", "-n", "1", "HEAD").split(" ").length, 3);
    assert.equal(git(root, "log", "-1", "--format=%s"), "vund-studio: integrar vund-studio/goal-g1/task-a");
    const again = mergeTaskWorktree(root, task.branch, "main");
    assert.equal(again.alreadyUpToDate, true);
    assert.equal(again.mergeCommit, again.preMergeHead);
  });

  test("a conflict is aborted and reported with its files", () => {
    const { root } = makeRepo({ "shared.txt": "base\n" });
    const task = create(root, "g1", "a");
    commitFiles(task.path, { "shared.txt": "task\n" });
    const before = commitFiles(root, { "shared.txt": "main\n" });
    const result = mergeTaskWorktree(root, task.branch, "main");
    assert.equal(result.reason, "conflict");
    assert.deepEqual(result.conflictedFiles, ["shared.txt"]);
    assert.equal(result.aborted, true);
    assert.equal(result.preMergeHead, before);
    assert.equal(head(root), before);
    assert.equal(mergeInProgress(root), false);
    assert.match(result.message, /voltou ao estado anterior/);
  });

  test("refusals before merging", () => {
    const { root } = makeRepo();
    const task = create(root, "g1", "a");
    assert.equal(mergeTaskWorktree(root, "main", "main").reason, "invalid-branch");
    assert.equal(mergeTaskWorktree(root, task.branch, "-main").reason, "invalid-target");
    assert.equal(mergeTaskWorktree(root, task.branch, "bad..name").reason, "invalid-target");
    assert.equal(mergeTaskWorktree(root, "vund-studio/goal-g1/task-zz", "main").reason, "branch-not-found");
    writeFileSync(join(root, "untracked.txt"), "x");
    assert.equal(mergeTaskWorktree(root, task.branch, "main").reason, "dirty-worktree");
    git(root, "checkout", "-q", "--detach");
    const detached = mergeTaskWorktree(root, task.branch, "main");
    assert.equal(detached.reason, "target-not-checked-out");
    assert.match(detached.message, /\(atual: HEAD destacado\)/);
  });
});

describe("promoteApprovedTaskWorktree", { concurrency: true }, () => {
  function candidateRepo() {
    const repo = makeRepo();
    const task = create(repo.root, "g1", "a");
    const candidate = commitFiles(task.path, { "a.txt": "a\n" });
    return { ...repo, task, candidate };
  }

  test("fast-forwards to the exact candidate without a merge commit", () => {
    const { root, head: base, task, candidate } = candidateRepo();
    const result = promoteApprovedTaskWorktree(root, task.branch, "main", base.toUpperCase(), candidate);
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal(result.promotedCommit, candidate);
    assert.equal(result.prePromotionHead, base);
    assert.equal(head(root), candidate);
  });

  test("a target that moved gives both commits", () => {
    const { root, head: base, task, candidate } = candidateRepo();
    const moved = commitFiles(root, { "other.txt": "o\n" });
    const result = promoteApprovedTaskWorktree(root, task.branch, "main", base, candidate);
    assert.equal(result.reason, "target-moved");
    assert.equal(result.expectedTargetCommit, base);
    assert.equal(result.actualTargetCommit, moved);
    assert.equal(head(root), moved);
  });

  test("empty candidate, moved candidate, foreign base, invalid ids", () => {
    const { root, head: base, task, candidate } = candidateRepo();
    const empty = create(root, "g1", "b");
    assert.equal(promoteApprovedTaskWorktree(root, empty.branch, "main", base, base).reason, "candidate-empty");
    assert.equal(promoteApprovedTaskWorktree(root, task.branch, "main", base, base).reason, "candidate-moved");
    assert.equal(promoteApprovedTaskWorktree(root, task.branch, "main", base, "x").reason, "invalid-candidate");

    const side = create(root, "g1", "side");
    const sideCommit = commitFiles(side.path, { "s.txt": "s" });
    git(root, "reset", "-q", "--hard", sideCommit);
    const mismatch = promoteApprovedTaskWorktree(root, task.branch, "main", sideCommit, candidate);
    assert.equal(mismatch.reason, "candidate-base-mismatch");
  });
});

// A worker runs git in its worktree and could leave a tag (or any ref) named
// like a task branch; git's short-name lookup takes a tag before a branch.
describe("a ref that shadows a task branch's short name", { concurrency: true }, () => {
  const shadows = [
    ["a tag", (branch) => ["tag", branch]],
    ["a ref under refs/", (branch) => ["update-ref", `refs/${branch}`]],
  ];

  /** A task branch with a reviewed commit, and an unreviewed commit that a ref of the same short name holds. */
  function shadowedTask(makeShadow) {
    const repo = makeRepo();
    const task = create(repo.root, "g1", "a");
    const candidate = commitFiles(task.path, { "a.txt": "reviewed\n" });
    const unreviewed = commitFiles(task.path, { "a.txt": "unreviewed\n" });
    git(task.path, "reset", "-q", "--hard", candidate);
    git(repo.root, ...makeShadow(task.branch), unreviewed);
    return { ...repo, task, candidate, unreviewed };
  }

  for (const [name, makeShadow] of shadows) {
    test(`promotion lands on the reviewed commit, never on ${name}`, () => {
      const { root, head: base, task, candidate } = shadowedTask(makeShadow);
      const result = promoteApprovedTaskWorktree(root, task.branch, "main", base, candidate);
      assert.equal(result.ok, true, JSON.stringify(result));
      assert.equal(head(root), candidate);
    });

    test(`a merge brings the branch, never ${name}`, () => {
      const { root, task } = shadowedTask(makeShadow);
      const merged = mergeTaskWorktree(root, task.branch, "main");
      assert.equal(merged.ok, true, JSON.stringify(merged));
      assert.equal(readFileSync(join(root, "a.txt"), "utf8"), "reviewed\n");
    });

    test(`a task branch as base starts from the branch, never from ${name}`, () => {
      const { root, task, candidate } = shadowedTask(makeShadow);
      const next = create(root, "g1", "b", task.branch);
      assert.equal(next.baseCommit, candidate);
      assert.equal(head(next.path), candidate);
    });
  }
});

describe("prepareBuilderRetryWorktrees", { concurrency: true }, () => {
  function reviewed() {
    const { root, head: base } = makeRepo({ ".gitignore": "*.log\n", "README.md": "r\n" });
    const first = create(root, "g1", "w1");
    commitFiles(first.path, { "one.txt": "1" });
    const second = create(root, "g1", "w2", first.branch);
    const candidate = commitFiles(second.path, { "two.txt": "2" });
    const options = {
      goalId: "g1",
      targetBranch: "main",
      expectedTargetCommit: base,
      candidateCommit: candidate,
      recoveryBranches: [first.branch, second.branch],
    };
    return { root, base, first, second, candidate, options };
  }

  test("a stray ignored file refuses and removes nothing", () => {
    const { root, second, options } = reviewed();
    writeFileSync(join(second.path, "debug.log"), "x");
    const result = prepareBuilderRetryWorktrees(root, options);
    assert.equal(result.reason, "recovery-dirty");
    assert.match(result.message, /task-w2 contém arquivos locais ou ignorados/);
    assert.equal(listActiveTaskWorktrees(root).worktrees.length, 2);
  });

  test("removes the recovery worktrees and keeps their branches", () => {
    const { root, first, second, candidate, options } = reviewed();
    const result = prepareBuilderRetryWorktrees(root, options);
    assert.deepEqual(result, { ok: true, repoRoot: realpathSync(root), baseCommit: candidate, removed: [first.branch, second.branch] });
    assert.deepEqual(listActiveTaskWorktrees(root).worktrees, []);
    assert.deepEqual(branches(root), ["main", first.branch, second.branch].sort());
  });

  test("refusals", () => {
    const { root, first, second, base, options } = reviewed();
    const cases = [
      [{ ...options, recoveryBranches: [] }, "invalid-recovery"],
      [{ ...options, candidateCommit: "zz" }, "invalid-recovery"],
      [{ ...options, recoveryBranches: [second.branch, second.branch] }, "invalid-recovery"],
      [{ ...options, recoveryBranches: ["vund-studio/goal-g2/task-w1", second.branch] }, "invalid-recovery"],
      [{ ...options, recoveryBranches: [second.branch] }, "recovery-mismatch"],
      [{ ...options, recoveryBranches: [second.branch, first.branch] }, "candidate-branch-mismatch"],
      [{ ...options, targetBranch: "other" }, "target-not-checked-out"],
      [{ ...options, candidateCommit: base, expectedTargetCommit: head(first.path) }, "target-moved"],
    ];
    for (const [opts, reason] of cases) assert.equal(prepareBuilderRetryWorktrees(root, opts).reason, reason, reason);
    assert.equal(listActiveTaskWorktrees(root).worktrees.length, 2);
  });
});

describe("worktree listing", { concurrency: true }, () => {
  test("porcelain parsing", () => {
    const text = [
      "worktree /repo\nHEAD 1111111111111111111111111111111111111111\nbranch refs/heads/main",
      "worktree /repo/.vund-studio/worktrees/g-a\nHEAD 2222222222222222222222222222222222222222\nbranch refs/heads/vund-studio/goal-g/task-a\nlocked reason here",
      // The listing ends its lines with a line feed alone: a carriage return belongs to the path.
      "worktree /repo/.vund-studio/worktrees/g-b\r\nHEAD 3333333333333333333333333333333333333333\nbranch refs/heads/vund-studio/goal-g/bad\nprunable gitdir file points to non-existent location",
      "worktree /repo/detached\nHEAD 4444444444444444444444444444444444444444\ndetached",
      "HEAD 5555\nbranch refs/heads/vund-studio/goal-g/task-c",
      "",
    ].join("\n\n");
    assert.deepEqual(parseTaskWorktreeList(text), [
      { path: "/repo/.vund-studio/worktrees/g-a", head: "2".repeat(40), branch: "vund-studio/goal-g/task-a",
        goalId: "g", taskId: "a", locked: true, prunable: false },
      { path: "/repo/.vund-studio/worktrees/g-b\r", head: "3".repeat(40), branch: "vund-studio/goal-g/bad",
        goalId: null, taskId: null, locked: false, prunable: true },
    ]);
    assert.deepEqual(parseTaskWorktreeList(""), []);
  });
});

describe("removeTaskWorktree", { concurrency: true }, () => {
  test("removes a listed task worktree; if-merged keeps an unmerged branch", () => {
    const { root } = makeRepo();
    const task = create(root, "g1", "a");
    commitFiles(task.path, { "a.txt": "a" });
    const result = removeTaskWorktree(root, ".vund-studio/worktrees/g1-a", { deleteBranch: "if-merged" });
    assert.equal(result.ok, true);
    assert.equal(result.branchDeleted, false);
    assert.match(result.branchOutput, /not fully merged/);
    assert.equal(existsSync(task.path), false);
    assert.ok(branches(root).includes(task.branch));

    const forced = create(root, "g1", "b");
    writeFiles(forced.path, { "dirty.txt": "uncommitted" });
    const gone = removeTaskWorktree(root, forced.path, { deleteBranch: "force" });
    assert.equal(gone.branchDeleted, true);
    assert.equal(gone.branchOutput, undefined);
    assert.equal(branches(root).includes(forced.branch), false);
  });

  test("accepts only folders directly inside the managed folder that git lists", () => {
    const { root } = makeRepo();
    const task = create(root, "g1", "a");
    const managed = join(root, ".vund-studio/worktrees");
    mkdirSync(join(managed, "stray"));
    mkdirSync(join(task.path, "deeper"));
    const outside = scratch("outside-");
    symlinkSync(outside, join(managed, "link"));
    const cases = [
      [join(task.path, "deeper"), "outside-managed-directory"],
      [managed, "outside-managed-directory"],
      [join(managed, "link"), "outside-managed-directory"],
      [".vund-studio/worktrees/../worktrees/g1-a/deeper", "outside-managed-directory"],
      [join(managed, "stray"), "not-a-task-worktree"],
      ["", "invalid-path"],
    ];
    for (const [path, reason] of cases) assert.equal(removeTaskWorktree(root, path).reason, reason, path);
    assert.equal(removeTaskWorktree(root, task.path, { deleteBranch: "yes" }).reason, "invalid-option");
    assert.equal(removeTaskWorktree(scratch("plain-"), task.path).reason, "not-a-git-repo");
    assert.equal(existsSync(task.path), true);
  });
});
