// Seeds and seeded mutations of the worktree_porcelain fuzz driver (fuzz/js/targets/worktree_porcelain.mjs).
import { replayTarget } from "./replay.mjs";

await replayTarget("worktree_porcelain");
