// @ts-check
// Pipeline programs as the goal extension reads them: validating a program
// document and working out the prompt of its next step. Program runs are
// not supported by this build yet, so every program is refused and none
// has a next step.

/**
 * @param {unknown} raw a program text or an already-read value
 * @returns {{ ok: true, program: any, warnings: string[] } | { ok: false, errors: string[], warnings: string[] }}
 */
export function validateProgramSchema(raw) {
  void raw;
  return { ok: false, errors: ["programas de pipeline ainda não são suportados nesta versão"], warnings: [] };
}

/**
 * @param {unknown} program
 * @param {string | null | undefined} currentStepId
 * @param {"passed" | "failed"} previousStepOutcome
 * @param {{ objective?: string }} [variables]
 * @returns {{ stepId: string, prompt: string, truncated: boolean } | undefined}
 */
export function nextStepPrompt(program, currentStepId, previousStepOutcome, variables) {
  void program; void currentStepId; void previousStepOutcome; void variables;
  return undefined;
}
