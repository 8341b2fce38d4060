// Copies the static files (the entry page, style sheets, images) next to
// the compiled scripts in dist/.
import { cpSync } from "node:fs";
import { fileURLToPath } from "node:url";

const from = fileURLToPath(new URL("../public", import.meta.url));
const to = fileURLToPath(new URL("../dist", import.meta.url));
cpSync(from, to, { recursive: true });
