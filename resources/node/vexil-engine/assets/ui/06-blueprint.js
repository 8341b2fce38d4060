// A blueprint (a system planned, not built yet): dashed cards, a "Blueprint"
// pill with where it was planned from, and per part a ready request to build
// just that part.
(function (V) {
  "use strict";
  var bp = V.model.meta && V.model.meta.blueprint;
  if (!bp) return;
  document.body.classList.add("vx-blueprint");
  var pill = V.el("span", { class: "vx-pill", id: "vx-blueprint-pill", text: "Blueprint", title: bp.source ? V.t("Planejado a partir de ", "Planned from ") + bp.source : V.t("Sistema planejado, ainda não construído", "Planned system, not built yet") });
  document.getElementById("vx-brand").appendChild(pill);
  function buildPrompt(id) {
    var n = V.model.nodes.filter(function (x) { return "n:" + x.id === id; })[0];
    var files = V.model.files.filter(function (f) { var c = V.chain("f:" + f.p); return c.indexOf(id) >= 0; }).slice(0, 40);
    return [
      V.t("Construa apenas esta parte do sistema planejado no Orvix: ", "Build only this part of the system planned in the Orvix map: ") + V.describeCard(id) + ".",
      n && n.summary ? n.summary : null,
      files.length ? V.t("Arquivos planejados:", "Planned files:") + "\n" + files.map(function (f) { return "- " + f.p + (f.d ? ": " + f.d : ""); }).join("\n") : null,
      bp.stack && bp.stack.length ? V.t("Tecnologias: ", "Stack: ") + bp.stack.join(", ") : null,
      bp.source ? V.t("O plano veio de ", "The plan came from ") + bp.source + "." : null,
      V.t("Siga o plano em .tarvo/orvix/plan.json e a arquitetura em .tarvo/orvix/architecture.json; depois atualize o Orvix.", "Follow the plan in .tarvo/orvix/plan.json and the architecture in .tarvo/orvix/architecture.json; then update the Orvix map."),
    ].filter(Boolean).join("\n\n");
  }
  // The change draft: points gathered on the map, sent together as one change of the plan.
  var draftButton = V.addButton({ id: "vx-draft", label: "", onClick: function () {
    var list = V.el("ol", {}, V.draft.list().map(function (d) { return V.el("li", { text: d }); }));
    var canApply = V.askState() === "ready" && V.server && V.server.change;
    V.modal(V.t("Alteração do plano", "Change of the plan"), list, [
      { label: V.t("Limpar", "Clear"), onClick: function () { V.draft.clear(); } },
      { label: V.t("Copiar", "Copy"), onClick: function () { V.copy(V.draft.list().join("\n\n")); } },
      canApply ? { label: V.t("Alterar o plano", "Change the plan"), primary: true, onClick: function () { V.draft.send(); } } : null,
    ].filter(Boolean));
  } });
  function showDraft(items) { draftButton.hidden = !items.length; draftButton.textContent = V.t("Alteração", "Change") + " (" + items.length + ")"; }
  V.on("draft", showDraft);
  showDraft(V.draft.list());

  V.addSection(function (id) {
    if (!id || id.slice(0, 2) !== "n:") return null;
    var sec = V.el("section", {}, [V.el("h3", { text: V.t("Construir", "Build") })]);
    var prompt = buildPrompt(id), title = V.t("Construir ", "Build ") + V.name(id);
    if (V.embedded) sec.appendChild(V.el("button", { type: "button", class: "primary", "data-action": "build", text: V.t("Construir no Tarvo", "Build in Tarvo"), onclick: function () { V.post("build", { title: title, prompt: prompt }); } }));
    else sec.appendChild(V.el("button", { type: "button", text: V.t("Copiar pedido para o agente", "Copy the request for the agent"), onclick: function () { V.copy(prompt); } }));
    return sec;
  });
})(window.Vexil);
