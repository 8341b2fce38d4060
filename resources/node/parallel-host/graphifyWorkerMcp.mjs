// @ts-check
// The Graphify worker provider: when available, a worker would reach a
// read-only MCP server `tarvo-graphify` over an index of its own worktree.
// Graphify cannot run beside the Builder here, so the provider answers "not
// available" without an error (no notice for the worker to see) and has
// nothing to clean up. A real provider must leave nothing in the worktree that
// git reports as a change.

/**
 * @typedef {{ available: boolean, error: string | null }} GraphifyWorkerAnswer
 */

/**
 * @param {string} _repoRoot
 * @param {string} _worktreePath
 * @returns {Promise<GraphifyWorkerAnswer>}
 */
export async function prepareGraphifyWorkerMcp(_repoRoot, _worktreePath) {
  return { available: false, error: null };
}

/** @param {GraphifyWorkerAnswer | null | undefined} _answer */
export function cleanupGraphifyWorkerMcp(_answer) {}
