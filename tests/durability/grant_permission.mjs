// Drives the permission extension named on the command line the way an
// agent would: one shell call, answered "Sempre neste projeto". Prints
// "granted" once the handler has returned (the grant then counts as saved).
import { pathToFileURL } from "node:url";

const [extension, command] = process.argv.slice(2);
const { default: register } = await import(pathToFileURL(extension).href);
let handler;
register({ on: (event, h) => { if (event === "tool_call") handler = h; } });
const ui = { select: async () => "Sempre neste projeto" };
const result = await handler({ toolName: "bash", input: { command } }, { ui });
process.stdout.write(result === undefined ? "granted\n" : JSON.stringify(result));
