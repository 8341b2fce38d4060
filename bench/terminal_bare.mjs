// The terminal's baseline: a bare WebKitGTK page (python3-gi, WebKit2 4.1)
// with nothing but xterm.js (the window's own copy and options), fed the
// same command's output from a pseudo-terminal of its own: read on the main
// loop and handed to the page in one script per idle turn, written whole.
// Timed from the command's start to the paint after xterm.js has written its
// last byte, with the longest main-thread task (the longest lateness of a
// 16 ms timer). With `policy` "never" the page asks WebKit never to
// accelerate, as the window does on a machine with software GL only.
// Run by project_tools_bench.mjs.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

const BARE = String.raw`
import codecs, json, os, pty, sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2

settings = WebKit2.Settings()
if sys.argv[1] == "never":
    settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
window = Gtk.Window(title="Bare terminal")
window.set_default_size(1440, 900)
view = WebKit2.WebView(settings=settings)
window.add(view)
window.connect("destroy", Gtk.main_quit)

pending = []
idle = [0]
decoder = codecs.getincrementaldecoder("utf-8")("replace")

def flush():
    idle[0] = 0
    if pending:
        script = "w(" + json.dumps("".join(pending)) + ");"
        pending.clear()
        view.evaluate_javascript(script, -1, None, None, None, None, None)
    return False

def readable(fd, pid):
    try:
        chunk = os.read(fd, 1 << 16)
    except BlockingIOError:
        return True
    except OSError:
        chunk = b""
    if not chunk:
        os.waitpid(pid, 0)
        flush()
        view.evaluate_javascript("end();", -1, None, None, None, None, None)
        return False
    pending.append(decoder.decode(chunk))
    if not idle[0]:
        idle[0] = GLib.idle_add(flush)
    return True

def titled(v, _):
    if v.get_title().startswith("done "):
        print(v.get_title(), flush=True)
        Gtk.main_quit()

started = [False]

def loaded(v, event):
    if event != WebKit2.LoadEvent.FINISHED or started[0]:
        return
    started[0] = True
    def go():
        view.evaluate_javascript("start();", -1, None, None, None, None, None)
        pid, fd = pty.fork()
        if pid == 0:
            os.execv("/bin/sh", ["sh", "-c", sys.argv[2]])
        os.set_blocking(fd, False)
        GLib.io_add_watch(GLib.IOChannel.unix_new(fd), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda c, cond: readable(fd, pid))
        return False
    # The page's first paint settles first.
    GLib.timeout_add(1000, go)

view.connect("notify::title", titled)
view.connect("load-changed", loaded)
view.load_html(sys.stdin.read(), "file:///")
window.show_all()
Gtk.main()
`;

function page() {
  const xterm = path.join(here, "../frontend/node_modules/@xterm/xterm");
  const script = readFileSync(path.join(xterm, "lib/xterm.js"), "utf8").replaceAll("</script", "<\\/script");
  const css = readFileSync(path.join(xterm, "css/xterm.css"), "utf8");
  return `<!doctype html><html><head><style>${css} body { margin: 0 } #t { position: absolute; left: 0; right: 0; bottom: 0; height: 320px }</style></head>
<body><div id="t"></div><script>${script}</script><script>
const term = new Terminal({ fontFamily: '"DejaVu Sans Mono", monospace', fontSize: 13, scrollback: 5000, cursorBlink: true });
term.open(document.getElementById("t"));
let t0 = 0, gap = 0, last = performance.now();
setInterval(() => { const now = performance.now(); gap = Math.max(gap, now - last - 16); last = now; }, 16);
window.start = () => { t0 = performance.now(); gap = 0; last = t0; };
window.w = (text) => term.write(text);
window.end = () => term.write("", () => requestAnimationFrame(() => setTimeout(() => { document.title = "done " + (performance.now() - t0) + " " + gap; }, 0)));
</script></body></html>`;
}

// One run of `command`: { ms, gap }.
export function bareTerminalRun(env, policy, command) {
  return new Promise((resolve, reject) => {
    const child = spawn("/usr/bin/python3", ["-c", BARE, policy, command], { env, stdio: ["pipe", "pipe", "inherit"] });
    let out = "";
    const timer = setTimeout(() => child.kill("SIGKILL"), 600_000);
    child.stdout.on("data", (d) => (out += d));
    child.stdin.end(page());
    child.on("exit", (code) => {
      clearTimeout(timer);
      const found = /done ([0-9.]+) ([0-9.]+)/.exec(out);
      if (!found) return reject(new Error(`the bare terminal page ended (${code}) without figures`));
      resolve({ ms: Number(found[1]), gap: Number(found[2]) });
    });
  });
}
