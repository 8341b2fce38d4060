// @ts-check
// Loaded into a server under test (NODE_OPTIONS=--import): each signal it
// sends to a single pid is written to KILL_LOG as "pid signal".
import { appendFileSync } from "node:fs";

const log = process.env.KILL_LOG;
const kill = process.kill;
process.kill = (pid, sig) => {
  if (log && pid > 0 && sig !== 0) appendFileSync(log, pid + " " + String(sig) + "\n");
  return kill.call(process, pid, sig);
};
