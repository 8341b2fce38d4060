// @ts-check
// The goal extension loaded into every chat agent. The offline web guidance
// is registered before anything else; the goal, validation and pipeline
// tools arrive with their own features.
import registerModernWebGuidance from "./modernWebGuidance.mjs";

export default function vundStudioGoalExtension(zevo) {
  registerModernWebGuidance(zevo);
}
