// The CPU time of the WebKit web processes beneath a process (from /proc):
// the whole process, its main thread and its other threads by name (the
// JavaScript compiler's threads among them), in seconds.
// Used by window_stream.mjs and window_bare.mjs.
import { readdirSync, readFileSync } from "node:fs";

const TICK = 100;

function stat(file) {
  try {
    const text = readFileSync(file, "utf8");
    const close = text.lastIndexOf(")");
    const fields = text.slice(close + 2).split(" ");
    return { comm: text.slice(text.indexOf("(") + 1, close), ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / TICK };
  } catch {
    return null;
  }
}

function webProcesses(root) {
  const parent = new Map();
  const comm = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(name)) continue;
    const s = stat(`/proc/${name}/stat`);
    if (s) { parent.set(Number(name), s.ppid); comm.set(Number(name), s.comm); }
  }
  const beneath = (pid) => { for (let p = parent.get(pid); p; p = parent.get(p)) if (p === root) return true; return false; };
  return [...comm].filter(([pid, c]) => c.startsWith("WebKitWebProces") && beneath(pid)).map(([pid]) => pid);
}

// Each thread's CPU time as last seen, by process and thread id, for the
// web processes beneath `root` (a process's total counts its ended threads).
function snapshot(root, into) {
  for (const pid of webProcesses(root)) {
    const whole = stat(`/proc/${pid}/stat`);
    if (whole) into.set(`${pid}`, { name: "total", cpu: whole.cpu });
    let tasks = [];
    try { tasks = readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const tid of tasks) {
      const s = stat(`/proc/${pid}/task/${tid}/stat`);
      if (s) into.set(`${pid}/${tid}`, { name: Number(tid) === pid ? "main" : s.comm, cpu: s.cpu });
    }
  }
  return into;
}

// Watches the web processes beneath `root` from now (a few times a second,
// so that threads which end meanwhile still count); `stop` answers what
// they spent since: { total, main, threads: { name: seconds } }.
export function watchCpu(root) {
  const start = snapshot(root, new Map());
  const seen = new Map();
  const timer = setInterval(() => snapshot(root, seen), 200);
  return {
    stop() {
      clearInterval(timer);
      snapshot(root, seen);
      const out = { total: 0, main: 0, threads: {} };
      for (const [key, { name, cpu }] of seen) {
        const spent = cpu - (start.get(key)?.cpu ?? 0);
        if (name === "total") out.total += spent;
        else if (name === "main") out.main += spent;
        else out.threads[name] = (out.threads[name] ?? 0) + spent;
      }
      return out;
    },
  };
}
