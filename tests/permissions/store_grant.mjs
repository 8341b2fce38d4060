// Stores one shell grant for the command given through the permission
// extension named on the command line, as "Sempre neste projeto" does,
// waiting at most the seconds given for the policy's lock. With "pause" it
// prints "gap" between its read and its write and goes on at the next line
// of its input. Prints "stored" or "refused".
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";

const [extension, file, command, wait, pause] = process.argv.slice(2);
const { storeGrant } = await import(pathToFileURL(extension).href);
let beforeWrite;
if (pause === "pause") {
  beforeWrite = async () => {
    const input = createInterface({ input: process.stdin });
    process.stdout.write("gap\n");
    await input[Symbol.asyncIterator]().next();
    input.close();
  };
}
const grant = { capability: "shell", createdAt: 1, decision: "allow", match: command };
const stored = await storeGrant(file, grant, { lockWaitSeconds: Number(wait), beforeWrite }).then(() => true, () => false);
process.stdout.write(stored ? "stored\n" : "refused\n");
