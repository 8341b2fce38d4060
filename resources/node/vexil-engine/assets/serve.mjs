// @ts-check
// The map's local server (copied next to the map as .tarvo/orvix/serve.mjs).
//
// This is the stand-in the map engine ships until the full server arrives:
// it only says so, and points at the page, which works opened as a file.
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
if (process.argv.includes("--stop")) {
  process.stdout.write("O servidor do Orvix não estava rodando.\n");
  process.exit(0);
}
process.stderr.write("✗ Não deu para iniciar o servidor do Orvix: esta versão do mapa ainda não traz o servidor. Abra " + path.join(here, "index.html") + "\n");
process.exit(1);
