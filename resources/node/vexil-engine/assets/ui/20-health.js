// The Health panel: what the health check (or, for a blueprint, the design
// review) found, by severity, with its counts on the header button. Issues
// can be shown on the map, sent or copied as a fix request, dismissed and
// restored. Dismissals go to the map server; a page opened without it keeps
// them on this device.
(function (V) {
  "use strict";
  var health = V.model.health;
  if (!health || !Array.isArray(health.issues)) return;
  var review = !!(V.model.meta && V.model.meta.blueprint) || !!health.review;
  var SEV = ["high", "medium", "low"];
  var SEV_WORDS = { high: V.t("Importante", "Important"), medium: V.t("Vale corrigir", "Worth fixing"), low: V.t("Menor", "Minor") };
  var LOCAL_KEY = "health-dismissed:" + ((V.model.meta && V.model.meta.rootName) || "");
  var canSave = !!V.server && !(V.model.meta && V.model.meta.exported);
  var dismissals = [];
  function locText(l) { return typeof l === "string" ? l : l.file + ":" + l.line; }
  function fileOf(l) { var s = locText(l), i = s.lastIndexOf(":"); return i > 0 ? s.slice(0, i) : s; }
  function perFile(list) { var m = {}; (list || []).forEach(function (l) { var f = fileOf(l); m[f] = (m[f] || 0) + 1; }); return m; }
  /** The same covering rule as the build: same id, same severity when recorded, every location's file paired. */
  function covers(d, issue) {
    if (!d || d.id !== issue.id) return false;
    if (d.severity && d.severity !== issue.severity) return false;
    if (!d.locations) return true;
    var have = perFile(d.locations), need = perFile(issue.locations);
    return Object.keys(need).every(function (f) { return (have[f] || 0) >= need[f]; });
  }
  // What this page stored itself always names its locations; anything else
  // there (cut short, edited) would dismiss too much or throw, so it is left out.
  function storedDismissal(d) {
    return !!d && typeof d === "object" && typeof d.id === "string" && Array.isArray(d.locations) &&
      d.locations.every(function (l) { return typeof l === "string" || (!!l && typeof l === "object"); });
  }
  function isDismissed(issue) { return dismissals.some(function (d) { return covers(d, issue); }); }
  function load() {
    var built = (health.dismissed || []).map(function (d) { return { id: d.id, reason: d.reason }; });
    if (canSave) {
      dismissals = built;
      return V.api("/api/health/dismissed").then(function (r) { return r.ok ? r.json() : null; }).then(function (j) {
        if (j && Array.isArray(j.dismissed)) dismissals = j.dismissed;
        refresh();
      }, function () {});
    }
    var local = V.store.get(LOCAL_KEY);
    dismissals = built.concat(Array.isArray(local) ? local.filter(storedDismissal) : []);
    refresh();
    return Promise.resolve();
  }
  function dismiss(issue, reason) {
    var entry = { id: issue.id, locations: (issue.locations || []).map(locText).slice(0, 500), severity: issue.severity, reason: reason || "" };
    dismissals = dismissals.filter(function (d) { return d.id !== issue.id; }).concat([entry]);
    if (canSave) V.api("/api/health/dismissed", { body: entry }).catch(function () {});
    else V.store.set(LOCAL_KEY, dismissals.filter(function (d) { return d.locations; }));
    refresh();
  }
  function restore(issue) {
    dismissals = dismissals.filter(function (d) { return d.id !== issue.id; });
    if (canSave) V.api("/api/health/dismissed", { method: "DELETE", body: { id: issue.id } }).catch(function () {});
    else V.store.set(LOCAL_KEY, dismissals.filter(function (d) { return d.locations; }));
    refresh();
  }
  function counts() {
    var c = { high: 0, medium: 0, low: 0 };
    health.issues.forEach(function (i) { if (!isDismissed(i) && c[i.severity] !== undefined) c[i.severity]++; });
    return c;
  }
  var label = review ? V.t("Revisão do projeto", "Design review") : V.t("Saúde", "Health");
  var button = V.addButton({ id: "vx-health", label: label, onClick: function () { openPanel(); } });
  function refresh() {
    var c = counts();
    button.textContent = label + " " + c.high + " · " + c.medium + " · " + c.low;
    button.title = c.high + " " + SEV_WORDS.high.toLowerCase() + " · " + c.medium + " " + SEV_WORDS.medium.toLowerCase() + " · " + c.low + " " + SEV_WORDS.low.toLowerCase();
    if (!document.getElementById("vx-modal").hidden && document.getElementById("vx-health-list")) openPanel();
  }
  function showOnMap(issue) {
    var items = (issue.items || []).filter(V.exists);
    V.closeModal();
    if (!items.length) return;
    V.showBoard(issue.title, items.map(function (id) { return { id: id, note: (issue.notes || {})[id] || "" }; }));
  }
  /** The fix request; a design-review point becomes a request to change the plan. */
  function requestFor(issue) {
    if (issue.fix) return issue.fix;
    if (!issue.change) return "";
    return [
      V.t("Resolva este ponto do plano deste projeto (Orvix: .tarvo/orvix/plan.json e .tarvo/orvix/architecture.json): ", "Resolve this point of this project's plan (Orvix: .tarvo/orvix/plan.json and .tarvo/orvix/architecture.json): ") + issue.title,
      issue.detail || null,
      issue.change,
      V.t("Mude só o que este ponto pede, depois rode plan.mjs e build.mjs para redesenhar o mapa.", "Change only what this point needs, then run plan.mjs and build.mjs to redraw the map."),
    ].filter(Boolean).join("\n\n");
  }
  function issueRow(issue) {
    var off = isDismissed(issue);
    var row = V.el("div", { class: "vx-issue", "data-issue": issue.id, style: off ? "opacity:.55" : null }, [
      V.el("strong", { text: issue.title }), V.el("p", { text: issue.detail || "" }),
    ]);
    var act = V.el("div", { class: "actions" });
    act.appendChild(V.el("button", { type: "button", text: V.t("Mostrar no mapa", "Show on map"), onclick: function () { showOnMap(issue); } }));
    var request = requestFor(issue);
    if (request) {
      if (V.embedded) {
        act.appendChild(V.el("button", { type: "button", class: "primary", "data-action": "fix", text: review ? V.t("Resolver no Tarvo", "Resolve in Tarvo") : V.t("Corrigir no Tarvo", "Fix in Tarvo"), onclick: function () { V.post("fix", { title: issue.title, prompt: request }); } }));
        act.appendChild(V.el("button", { type: "button", text: V.t("Copiar pedido", "Copy prompt"), onclick: function () { V.copy(request); } }));
      } else {
        act.appendChild(V.el("button", { type: "button", text: V.t("Copiar pedido para o agente", "Copy the request for the agent"), onclick: function () { V.copy(request); } }));
      }
    }
    if (review && issue.change) act.appendChild(V.el("button", { type: "button", "data-action": "draft", text: V.t("Resolver no mapa", "Resolve on the map"), onclick: function () { V.draft.add(issue.change); V.toast(V.t("Adicionado à alteração", "Added to the change")); } }));
    act.appendChild(off ? V.el("button", { type: "button", text: V.t("Restaurar", "Restore"), onclick: function () { restore(issue); } })
      : V.el("button", { type: "button", text: V.t("Dispensar", "Dismiss"), onclick: function () { dismiss(issue, window.prompt(V.t("Por que dispensar? (opcional)", "Why dismiss it? (optional)")) || ""); } }));
    row.appendChild(act);
    return row;
  }
  function openPanel() {
    var list = V.el("div", { id: "vx-health-list" });
    if (!health.issues.length) list.appendChild(V.el("p", { text: V.t("Nada a apontar.", "Nothing to point out.") }));
    SEV.forEach(function (sev) {
      var mine = health.issues.filter(function (i) { return i.severity === sev; });
      if (!mine.length) return;
      list.appendChild(V.el("h3", { text: SEV_WORDS[sev] + " (" + mine.filter(function (i) { return !isDismissed(i); }).length + ")" }));
      mine.forEach(function (i) { list.appendChild(issueRow(i)); });
    });
    V.modal(label, list);
  }
  load();
})(window.Vexil);
