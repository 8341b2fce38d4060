// Look-ups over a map's model, shared by the page, the map server and
// query.mjs. A plain script (no imports or exports): the page inlines it and
// query.mjs carries it above its command-line part.
//
// This is the small stand-in the map engine ships until the full look-up code
// arrives: ids, names and links only, with the same entry points.
/* eslint-disable no-var */
function createGraphQuery(graph) {
  var files = new Map((graph.files || []).map(function (f) { return [f.p, f]; }));
  var nodes = new Map((graph.nodes || []).map(function (n) { return [n.id, n]; }));
  var routes = graph.routes || [];
  function norm(id) {
    if (typeof id !== "string") return null;
    if (/^(n|f|s):/.test(id) || /^r:\d+$/.test(id)) return id;
    if (nodes.has(id)) return "n:" + id;
    if (files.has(id)) return "f:" + id;
    var m = /^([A-Za-z]+)\s+(\/\S*)$/.exec(id.trim());
    if (m) {
      for (var i = 0; i < routes.length; i++) if (routes[i].m === m[1].toUpperCase() && routes[i].p === m[2]) return "r:" + i;
    }
    return null;
  }
  function item(id) {
    var k = norm(id);
    if (!k) return null;
    if (k.startsWith("n:")) { var n = nodes.get(k.slice(2)); return n ? { id: k, kind: "module", name: n.label, text: n.summary || "", path: (n.paths || []).join(" ") } : null; }
    if (k.startsWith("f:")) { var f = files.get(k.slice(2)); return f ? { id: k, kind: "file", name: f.name, text: f.d || "", path: f.p } : null; }
    if (k.startsWith("r:")) { var r = routes[Number(k.slice(2))]; return r ? { id: k, kind: "endpoint", name: r.name, text: r.d || "", path: r.m + " " + r.p } : null; }
    var at = k.lastIndexOf("#"), sf = files.get(k.slice(2, at)), s = sf && sf.s && sf.s[Number(k.slice(at + 1))];
    return s ? { id: k, kind: "symbol", name: s[0], text: s[4] || "", path: sf.p } : null;
  }
  function all() {
    var out = [];
    nodes.forEach(function (n) { out.push(item("n:" + n.id)); });
    files.forEach(function (f) { out.push(item("f:" + f.p)); (f.s || []).forEach(function (_, i) { out.push(item("s:" + f.p + "#" + i)); }); });
    routes.forEach(function (_, i) { out.push(item("r:" + i)); });
    return out;
  }
  function find(words, kind, limit) {
    var ws = String(words || "").toLowerCase().split(/\s+/).filter(Boolean);
    var max = Math.min(limit || 15, 40);
    return all().filter(function (it) { return !kind || it.kind === kind; }).map(function (it) {
      var hay = (it.name + " " + it.path + " " + it.text).toLowerCase();
      var hits = ws.filter(function (w) { return hay.indexOf(w) >= 0; }).length;
      var score = ws.reduce(function (s, w) { return s + (it.name.toLowerCase() === w ? 30 : it.name.toLowerCase().indexOf(w) >= 0 ? 12 : 0); }, hits);
      return { it: it, hits: hits, score: score };
    }).filter(function (x) { return ws.length && x.hits === ws.length; })
      .sort(function (a, b) { return b.score - a.score; }).slice(0, max).map(function (x) { return x.it; });
  }
  function show(id) {
    var it = item(id);
    if (!it) throw new Error('Unknown id "' + id + '". Use find first; ids look like n:api, f:src/app.ts, r:12, s:src/app.ts#3.');
    var links = (graph.links || []).filter(function (l) { return l.a === it.id || l.b === it.id; });
    return Object.assign({}, it, { uses: links.filter(function (l) { return l.a === it.id; }).map(function (l) { return l.b; }), usedBy: links.filter(function (l) { return l.b === it.id; }).map(function (l) { return l.a; }) });
  }
  function path(from, to) {
    var a = norm(from), b = norm(to);
    if (!a || !b) throw new Error('Unknown id "' + (a ? to : from) + '". Use find first; ids look like n:api, f:src/app.ts, r:12, s:src/app.ts#3.');
    var prev = new Map([[a, null]]), queue = [a];
    while (queue.length) {
      var cur = queue.shift();
      if (cur === b) { var hops = []; for (var x = b; x; x = prev.get(x)) hops.unshift(x); return { found: true, hops: hops.slice(0, 16) }; }
      (graph.links || []).forEach(function (l) { if (l.a === cur && !prev.has(l.b)) { prev.set(l.b, cur); queue.push(l.b); } });
    }
    return { found: false, note: "No chain of links joins these two items." };
  }
  function overview() {
    return { project: graph.project, parts: (graph.nodes || []).filter(function (n) { return !n.parent; }).map(function (n) { return { id: "n:" + n.id, label: n.label, summary: n.summary }; }),
      flows: (graph.flows || []).map(function (f) { return { id: f.id, title: f.title }; }), counts: graph.meta && graph.meta.counts, recent: graph.recent || null };
  }
  return { find: find, show: show, path: path, overview: overview, exists: function (id) { return !!item(id); }, brief: item };
}
