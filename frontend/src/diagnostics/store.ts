// The project's own checkers, run on request (an error becomes a notice).
import { api } from "../client/api";
import { attempt } from "../state/app";

export const runDiagnostics = (root: string) => attempt(() => api.diagnostics(root));
