// The Export dialog: a shareable copy of the map, with what the reader picks
// (flows and tour, notes, recent work, health), made by the map server.
(function (V) {
  "use strict";
  if (!V.server || (V.model.meta && V.model.meta.exported)) return;
  var PARTS = [["flows", V.t("Fluxos e tour", "Flows and tour")], ["notes", V.t("Notas dos arquivos", "File notes")], ["recent", V.t("Trabalho recente", "Recent work")], ["health", V.t("Saúde (pode revelar pontos fracos)", "Health (may reveal weak spots)")]];
  function customFlows() { return (V.model.flows || []).filter(function (f) { return f.custom; }); }
  function exportNow(include) {
    if (V.embedded) {
      // Inside the workspace a download goes through a plain form post the host can receive.
      var form = V.el("form", { method: "POST", action: "/api/export", target: "_blank", style: "display:none" });
      [["token", V.server.token], ["include", include.join(",")], ["flows", JSON.stringify(customFlows())]].forEach(function (p) { var i = V.el("input", { type: "hidden", name: p[0] }); i.value = p[1]; form.appendChild(i); });
      document.body.appendChild(form);
      form.submit();
      form.remove();
      return;
    }
    V.api("/api/export", { body: { include: include, flows: customFlows() } }).then(function (r) {
      if (!r.ok) return r.json().then(function (j) { throw new Error(j.error || String(r.status)); }, function () { throw new Error(String(r.status)); });
      var name = ((r.headers.get("content-disposition") || "").match(/filename="?([^";]+)"?/) || [])[1] || "orvix.html";
      return r.blob().then(function (b) {
        var a = V.el("a", { href: URL.createObjectURL(b), download: name });
        document.body.appendChild(a); a.click(); a.remove();
      });
    }).catch(function (e) { V.toast(V.t("Não deu para exportar: ", "Could not export: ") + e.message); });
  }
  V.addButton({ id: "vx-export", label: V.t("Exportar", "Export"), onClick: function () {
    var box = V.el("div", {});
    var boxes = PARTS.map(function (p) {
      var cb = V.el("input", { type: "checkbox", value: p[0] });
      cb.checked = p[0] !== "health";
      box.appendChild(V.el("label", { style: "display:block" }, [cb, " " + p[1]]));
      return cb;
    });
    V.modal(V.t("Exportar o mapa", "Export the map"), box, [
      { label: V.t("Cancelar", "Cancel") },
      { label: V.t("Exportar", "Export"), primary: true, onClick: function () { exportNow(boxes.filter(function (b) { return b.checked; }).map(function (b) { return b.value; })); } },
    ]);
  } });
})(window.Vexil);
