// Plain-words help: the first known technical term in a description gets a
// dotted underline and a one-sentence explanation on hover. Off in
// technical mode, where readers know the words.
(function (V) {
  "use strict";
  var TERMS = {
    api: ["Uma porta de entrada que outros programas usam para pedir coisas a este.", "A doorway other programs use to ask this one for things."],
    endpoint: ["Um endereço do servidor que responde a um tipo de pedido.", "A server address that answers one kind of request."],
    middleware: ["Código que olha cada pedido antes de ele chegar ao destino.", "Code that looks at every request before it reaches its target."],
    webhook: ["Um aviso que outro serviço manda para cá quando algo acontece.", "A notice another service sends here when something happens."],
    cache: ["Uma cópia guardada por perto para responder mais rápido.", "A copy kept close by to answer faster."],
    token: ["Um código secreto que prova quem está pedindo.", "A secret code that proves who is asking."],
    schema: ["A descrição da forma que os dados devem ter.", "The description of the shape data must have."],
    query: ["Uma pergunta feita ao banco de dados.", "A question put to the database."],
    router: ["A parte que decide qual código atende cada endereço.", "The part that decides which code answers each address."],
    component: ["Um pedaço reutilizável da tela.", "A reusable piece of the screen."],
    hook: ["Uma função que liga um pedaço da tela a dados ou eventos.", "A function that ties a piece of the screen to data or events."],
    queue: ["Uma fila de tarefas para fazer depois.", "A line of tasks to do later."],
    worker: ["Um programa que trabalha em segundo plano.", "A program that works in the background."],
    migration: ["Uma mudança registrada na estrutura do banco de dados.", "A recorded change to the database's structure."],
    oauth: ["Um jeito de entrar usando a conta de outro serviço.", "A way to sign in with another service's account."],
    jwt: ["Um crachá digital assinado que diz quem é o usuário.", "A signed digital badge that says who the user is."],
    sdk: ["Um kit pronto para falar com um serviço.", "A ready-made kit for talking to a service."],
    backend: ["A parte do sistema que roda no servidor.", "The part of the system that runs on the server."],
    frontend: ["A parte do sistema que roda na tela do usuário.", "The part of the system that runs on the user's screen."],
  };
  var words = Object.keys(TERMS);
  var pattern = new RegExp("\\b(" + words.join("|") + ")s?\\b", "i");
  V.on("describe", function (d) {
    if (V.technical() || !d || !d.el) return;
    var node = d.el.firstChild;
    if (!node || node.nodeType !== 3) return;
    var m = pattern.exec(node.nodeValue);
    if (!m) return;
    var after = node.splitText(m.index);
    after.splitText(m[0].length);
    var tip = TERMS[m[1].toLowerCase()];
    var span = V.el("span", { class: "vx-term", title: V.t(tip[0], tip[1]), text: after.nodeValue });
    d.el.replaceChild(span, after);
  });
})(window.Vexil);
