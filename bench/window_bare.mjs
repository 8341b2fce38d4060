// The chat's baseline: a bare WebKitGTK page (a few lines of python3-gi,
// WebKit2 4.1) fed the same agent's frames the way the window delivers
// them: the agent's lines read on the main loop, queued, and handed to the
// page in one script per idle turn (`d(frame);` a line), where each frame
// adds or changes a row of a plain list that follows its end. Frame-to-paint
// runs from the frame's time of writing by the agent to the end of the paint
// that follows its script (a timer queued in an animation-frame callback).
// With `policy` "never" the page asks WebKit never to accelerate, as the
// window does on a machine with software GL only.
// Run by window_bench.mjs.
import { spawn } from "node:child_process";
import { watchCpu } from "./web_process_cpu.mjs";

const BARE = String.raw`
import json, os, subprocess, sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2

PAGE = """<!doctype html><html><body style="margin:0;font:14px sans-serif">
<main id="list" style="height:100vh;overflow:auto;padding:8px"></main>
<script>
const list = document.getElementById("list");
const bench = { latencies: [], seen: 0, paints: 0, sent: [], waiting: false, ended: null, current: null, tools: new Map(), gaps: [], last: performance.now() };
setInterval(() => { const now = performance.now(); bench.gaps.push(Math.max(0, now - bench.last - 16)); bench.last = now; }, 16);
const row = (cls, text) => { const div = document.createElement("div"); div.className = cls; div.textContent = text; list.appendChild(div); return div; };
function painted() {
  bench.paints++;
  list.scrollTop = list.scrollHeight;
  const sent = bench.sent; bench.sent = []; bench.waiting = false;
  setTimeout(() => { const now = performance.timeOrigin + performance.now(); for (const t of sent) bench.latencies.push(now - t); }, 0);
}
window.d = (f) => {
  if (typeof f.sentAt === "number") { bench.sent.push(f.sentAt); bench.seen++; }
  if (!bench.waiting) { bench.waiting = true; requestAnimationFrame(painted); }
  switch (f.type) {
    case "message_start": bench.current = row("assistant", ""); break;
    case "message_update": if (bench.current) bench.current.textContent += f.assistantMessageEvent.delta; break;
    case "message_end": if (bench.current) bench.current.textContent = f.message.content.map((c) => c.text).join(""); bench.current = null; break;
    case "tool_execution_start": bench.tools.set(f.toolCallId, row("tool", f.toolName + " " + JSON.stringify(f.args))); break;
    case "tool_execution_end": { const r = bench.tools.get(f.toolCallId); if (r) r.textContent += " -> " + JSON.stringify(f.result); break; }
    case "agent_end": bench.ended = performance.now(); break;
  }
};
</script></body></html>"""

settings = WebKit2.Settings()
if sys.argv[1] == "never":
    settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
window = Gtk.Window(title="Bare chat")
window.set_default_size(1440, 900)
view = WebKit2.WebView(settings=settings)
window.add(view)
window.connect("destroy", Gtk.main_quit)

agent = None
pending = []
idle = [0]
done = [False]
scripts = [0, 0]

def flush():
    idle[0] = 0
    if pending:
        script = "".join(pending)
        pending.clear()
        scripts[0] += 1
        scripts[1] += len(script)
        view.evaluate_javascript(script, -1, None, None, None, None, None)
    return False

def answered(v, result):
    figures = json.loads(v.evaluate_javascript_finish(result).to_string())
    figures["scripts"] = scripts[0]
    figures["scriptBytes"] = scripts[1]
    print(json.dumps(figures), flush=True)
    Gtk.main_quit()

# Once every frame written is timed (or after a minute).
tries = [0]

def counted(v, result):
    tries[0] += 1
    if v.evaluate_javascript_finish(result).to_boolean() or tries[0] > 120:
        view.evaluate_javascript("JSON.stringify({ latencies: bench.latencies, paints: bench.paints, gaps: bench.gaps })", -1, None, None, None, answered)
    else:
        GLib.timeout_add(500, collect)

def collect():
    view.evaluate_javascript("bench.latencies.length >= bench.seen", -1, None, None, None, counted)
    return False

def take(line):
    try:
        frame = json.loads(line)
    except ValueError:
        return
    if isinstance(frame, dict) and frame.get("type") not in ("response", "ready"):
        pending.append("d(" + line + ");\n")
        if not idle[0]:
            idle[0] = GLib.idle_add(flush)
    if isinstance(frame, dict) and frame.get("type") == "agent_end" and not done[0]:
        done[0] = True
        GLib.timeout_add(1000, collect)

rest = [b""]

def readable(fd):
    try:
        chunk = os.read(fd, 1 << 16)
    except BlockingIOError:
        return True
    if not chunk:
        return False
    *lines, rest[0] = (rest[0] + chunk).split(b"\n")
    for line in lines:
        if line.strip():
            take(line.decode())
    return True

def loaded(v, event):
    global agent
    if event != WebKit2.LoadEvent.FINISHED or agent:
        return
    agent = subprocess.Popen(["vund", "--mode", "rpc-ui"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    fd = agent.stdout.fileno()
    os.set_blocking(fd, False)
    GLib.io_add_watch(GLib.IOChannel.unix_new(fd), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda c, cond: readable(fd))
    # The page's first paint settles before the prompt goes.
    def ask():
        agent.stdin.write(json.dumps({"type": "prompt", "id": "1", "message": "fluxo"}) + "\n")
        agent.stdin.flush()
        return False
    GLib.timeout_add(1000, ask)

view.connect("load-changed", loaded)
view.load_html(PAGE, "file:///")
window.show_all()
Gtk.main()
if agent:
    agent.kill()
    agent.wait()
`;

// One run: { latencies, paints, gaps } (ms).
export function bareChatRun(env, policy, seconds) {
  return new Promise((resolve, reject) => {
    const child = spawn("/usr/bin/python3", ["-c", BARE, policy], { env, stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    const cpu = watchCpu(child.pid);
    const timer = setTimeout(() => child.kill("SIGKILL"), (seconds + 120) * 1000);
    child.stdout.on("data", (d) => (out += d));
    child.on("exit", (code) => {
      clearTimeout(timer);
      const spent = cpu.stop();
      const line = out.split("\n").find((l) => l.startsWith("{"));
      if (!line) return reject(new Error(`the bare page ended (${code}) without figures`));
      resolve({ ...JSON.parse(line), cpu: spent });
    });
  });
}
