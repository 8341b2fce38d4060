// @ts-check
// Lets RTK rewrite the agent's bash commands when a recent enough RTK is
// installed. Never blocks or denies a call: any failure leaves it unchanged.
import { rewriteCommandResult, supportsRtkRewrite } from "./rtkPolicy.mjs";

const RTK_COMMAND = /^\s*rtk(?:\.exe)?\s/i;

export default function registerRtkExtension(zevo) {
  // Checked once per agent, without holding up the load.
  const ready = (async () => {
    try {
      const result = await zevo.exec("rtk", ["--version"], { timeout: 1000 });
      return supportsRtkRewrite(result?.stdout);
    } catch {
      return false;
    }
  })();

  zevo.on("tool_call", async (event) => {
    if (event?.toolName !== "bash") return;
    const input = event.input;
    const command = input?.command;
    if (typeof command !== "string") return;
    if (command.trim() === "" || RTK_COMMAND.test(command)) return;
    // rtk would read such a command as an option of its own, and its answer
    // (its help, say) would replace the command; no shell command starts so.
    if (command.startsWith("-")) return;
    if (!(await ready)) return;
    try {
      const result = await zevo.exec("rtk", ["rewrite", command], { timeout: 2000 });
      const rewritten = rewriteCommandResult(command, result);
      if (rewritten !== command) input.command = rewritten;
    } catch {
      // The tool call goes on as the agent wrote it.
    }
  });
}
