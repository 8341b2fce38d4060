// Recent work: the cards the agent changed, laid out together on one board,
// and what was done to each in the panel.
(function (V) {
  "use strict";
  var recent = V.model.recent;
  if (!recent || !Array.isArray(recent.items) || !recent.items.length) return;
  var byId = {};
  recent.items.forEach(function (it) { (byId[it.id] = byId[it.id] || []).push(it); });
  function noteOf(it) { var task = recent.tasks[it.task] || {}; return (it.change === "new" ? V.t("Novo", "New") : V.t("Mudou", "Changed")) + (it.note ? ": " + it.note : task.title ? ": " + task.title : ""); }
  V.addButton({ id: "vx-recent", label: V.t("Trabalho recente", "Recent work") + " (" + recent.items.length + ")", onClick: function () {
    var seen = {}, items = [];
    recent.items.forEach(function (it) { if (!seen[it.id] && V.exists(it.id)) { seen[it.id] = 1; items.push({ id: it.id, note: noteOf(it) }); } });
    V.showBoard(V.t("Trabalho recente", "Recent work"), items);
  } });
  V.addSection(function (id) {
    if (!id) {
      // On the overview: whether changed cards stand out on every board.
      var box = V.el("input", { type: "checkbox", id: "vx-recent-highlight" });
      box.checked = V.pref("recent-highlight", true);
      box.addEventListener("change", function () { V.setPref("recent-highlight", box.checked); V.open(V.current()); });
      return V.el("section", {}, [V.el("label", {}, [box, " " + V.t("Destacar o trabalho recente", "Highlight recent work")])]);
    }
    var list = id && byId[id];
    if (!list) return null;
    var sec = V.el("section", {}, [V.el("h3", { text: V.t("Trabalho recente", "Recent work") })]);
    list.forEach(function (it) {
      var task = recent.tasks[it.task] || {};
      sec.appendChild(V.el("p", {}, [V.el("strong", { text: task.title || "" }), V.el("br"), noteOf(it), task.status ? " · " + task.status : ""]));
    });
    var item = V.item(id);
    if (V.embedded && item && /^(f|r|s):/.test(id)) {
      var path = id.slice(0, 2) === "f:" ? id.slice(2) : item.where.split(", ").pop().replace(/:\d+$/, "");
      var line = Number((item.where.match(/:(\d+)$/) || [])[1] || 1);
      sec.appendChild(V.el("button", { type: "button", text: V.t("Abrir arquivo", "Open file"), onclick: function () { V.openFile(path, line); } }));
    }
    return sec;
  });
})(window.Vexil);
