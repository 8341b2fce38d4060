// The command-line part of query.mjs (the look-up code stands above it):
//   node .tarvo/orvix/query.mjs overview | find "<words>" [--kind k] [--limit n] | show <id> | path <from> <to>
import { readFileSync as readMapFile } from "node:fs";

const USAGE = 'usage: node query.mjs overview | find "<words>" [--kind module|file|endpoint|symbol] [--limit n] | show <id> | path <fromId> <toId>';

function runQueryCli(argv) {
  const [command, ...rest] = argv;
  const known = ["overview", "find", "show", "path"];
  if (!known.includes(command)) {
    process.stdout.write(USAGE + "\n");
    return command ? 1 : 0;
  }
  const graph = JSON.parse(readMapFile(new URL("./graph.json", import.meta.url), "utf8"));
  const q = createGraphQuery(graph);
  const opt = (name) => {
    const i = rest.indexOf("--" + name);
    return i >= 0 ? rest.splice(i, 2)[1] : undefined;
  };
  try {
    let result;
    if (command === "overview") result = q.overview();
    else if (command === "find") {
      const kind = opt("kind");
      const limit = Number(opt("limit") ?? 15);
      result = q.find(rest.join(" "), kind, limit);
    } else if (command === "show") result = q.show(rest[0]);
    else result = q.path(rest[0], rest[1]);
    process.stdout.write(JSON.stringify(result, null, 1) + "\n");
    return 0;
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: e instanceof Error ? e.message : String(e) }, null, 1) + "\n");
    return 1;
  }
}

process.exitCode = runQueryCli(process.argv.slice(2));
