// The "Comece aqui" tour: the model's tour, or one built from the map's top
// parts, ending on the first flow. It starts by itself once per project on
// this device, only when the reader landed on the plain root board.
(function (V) {
  "use strict";
  var project = (V.model.project && V.model.project.name) || (V.model.meta && V.model.meta.rootName) || "";
  var SEEN = "tour-seen:" + project;
  function stops() {
    var given = (V.model.tour || []).filter(function (s) { return V.exists(s.ref); });
    if (given.length) return given;
    var built = [{ ref: "root", title: project, note: (V.model.project && V.model.project.summary) || V.t("Este é o mapa do sistema.", "This is the system's map.") }];
    V.children("root").slice(0, 6).forEach(function (id) { built.push({ ref: id, title: V.name(id), note: V.item(id).description }); });
    return built;
  }
  var box = null, at = 0, list = [];
  function close() { if (box) box.remove(); box = null; }
  function show() {
    var s = list[at];
    if (!s) return finish();
    if (s.ref === "root") V.open("root"); else V.goTo(s.ref);
    if (!box) {
      box = V.el("div", { id: "vx-tour", role: "dialog", style: "position:fixed;left:16px;bottom:64px;width:340px;z-index:30;background:var(--bg2);border:1px solid var(--accent);border-radius:10px;padding:12px;box-shadow:var(--shadow)" });
      document.body.appendChild(box);
    }
    box.textContent = "";
    box.appendChild(V.el("div", { class: "kind", text: V.t("Comece aqui", "Start here") + " · " + (at + 1) + "/" + list.length }));
    box.appendChild(V.el("h3", { text: s.title || V.name(s.ref) }));
    box.appendChild(V.el("p", { text: s.note || "" }));
    var row = V.el("div", { class: "actions" });
    row.appendChild(V.el("button", { type: "button", text: V.t("Pular", "Skip"), onclick: close }));
    row.appendChild(V.el("button", { type: "button", class: "primary", text: at + 1 < list.length ? V.t("Próximo", "Next") : V.t("Concluir", "Finish"), onclick: function () { at++; show(); } }));
    box.appendChild(row);
  }
  function finish() {
    close();
    var flow = (V.model.flows || [])[0];
    if (flow) V.playFlow(flow);
  }
  function start() {
    V.store.set(SEEN, true);
    list = stops(); at = 0;
    show();
  }
  V.addButton({ id: "vx-tour-button", label: V.t("Comece aqui", "Start here"), onClick: start });
  V.on("ready", function () {
    if (V.store.get(SEEN)) return;
    setTimeout(function () {
      if (V.store.get(SEEN) || V.playing() || V.current() !== "root" || location.hash) return;
      start();
    }, 700);
  });
})(window.Vexil);
