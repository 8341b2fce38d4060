// The goal extension loaded into every chat agent. Its tools arrive with the
// goal, validation and pipeline features; until then it registers nothing.
export default function vundStudioGoalExtension(_zevo) {}
