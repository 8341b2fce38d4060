// The Screens lens: start from a screen of the app and see what stands behind it.
(function (V) {
  "use strict";
  var screens = V.model.screens;
  if (!Array.isArray(screens) || !screens.length) return;
  function showScreen(s) {
    V.closeModal();
    V.showBoard(s.name, (s.behind || []).filter(function (b) { return V.exists(b.ref); }).map(function (b) { return { id: b.ref, note: b.note }; }));
  }
  V.addButton({ id: "vx-screens", label: V.t("Telas", "Screens") + " (" + screens.length + ")", onClick: function () {
    var list = V.el("div", { id: "vx-screen-list" });
    var app = null;
    screens.forEach(function (s) {
      if (s.app !== app) { app = s.app; list.appendChild(V.el("h3", { text: V.exists("n:" + app) ? V.name("n:" + app) : app })); }
      list.appendChild(V.el("p", {}, [V.el("button", { type: "button", "data-screen": s.id, text: s.name, onclick: function () { showScreen(s); } }), " ", V.el("code", { text: s.url })]));
    });
    V.modal(V.t("Telas", "Screens"), list);
  } });
})(window.Vexil);
