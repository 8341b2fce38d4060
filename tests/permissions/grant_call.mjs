// Drives the permission extension named on the command line the way an
// agent would: one shell call with the command given, answered "Sempre
// neste projeto" when asked. Prints what was offered and whether the call
// was stopped.
import { pathToFileURL } from "node:url";

const [extension, command] = process.argv.slice(2);
const { default: register } = await import(pathToFileURL(extension).href);
let handler;
register({ on: (event, h) => { if (event === "tool_call") handler = h; } });
let offered = null;
const ui = {
  select: async (_title, options) => {
    offered = options;
    return "Sempre neste projeto";
  },
};
const result = await handler({ toolName: "bash", input: { command } }, { ui });
process.stdout.write(JSON.stringify({ offered, stopped: result?.block === true }));
