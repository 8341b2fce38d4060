// The Theme button: Auto, Light, Dark in turn, remembered on this device.
(function (V) {
  "use strict";
  var MODES = ["auto", "light", "dark"];
  var WORDS = { auto: V.t("Automático", "Auto"), light: V.t("Claro", "Light"), dark: V.t("Escuro", "Dark") };
  function mode() { var m = document.documentElement.getAttribute("data-theme-mode"); return MODES.indexOf(m) >= 0 ? m : "auto"; }
  function apply(m) {
    var light = !!(window.matchMedia && window.matchMedia("(prefers-color-scheme: light)").matches);
    document.documentElement.setAttribute("data-theme-mode", m);
    document.documentElement.setAttribute("data-theme", m === "dark" || (m === "auto" && !light) ? "dark" : "light");
    button.textContent = V.t("Tema: ", "Theme: ") + WORDS[m];
  }
  var button = V.addButton({ id: "vx-theme", label: "", title: V.t("Trocar o tema", "Change the theme"), onClick: function () {
    var next = MODES[(MODES.indexOf(mode()) + 1) % MODES.length];
    try { localStorage.setItem("vexil-theme", next); } catch (e) {}
    apply(next);
  } });
  if (window.matchMedia) window.matchMedia("(prefers-color-scheme: light)").addEventListener("change", function () { if (mode() === "auto") apply("auto"); });
  apply(mode());
})(window.Vexil);
