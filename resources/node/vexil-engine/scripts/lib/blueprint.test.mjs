// @ts-check
// The design review of a blueprint.
import assert from "node:assert/strict";
import { test } from "node:test";

import { buildPlanHealth } from "./blueprint.mjs";

const graph = {
  nodes: [{ id: "api", kind: "service" }],
  files: [{ p: "web/cart.tsx" }, { p: "api/orders.ts" }, { p: "api/loose.ts" }],
  routes: [
    { f: "api/orders.ts", m: "POST", p: "/orders", access: "public" },
    { f: "api/orders.ts", m: "POST", p: "/refunds", access: "public", publicBecause: "guests can ask" },
    { f: "api/orders.ts", m: "GET", p: "/orders" },
    { f: "api/orders.ts", m: "POST", p: "/hooks/stripe", access: "webhook" },
  ],
  links: [{ a: "f:web/cart.tsx", b: "f:api/orders.ts", k: "http", calls: [[0, 3]] }],
};
const scan = { blueprint: { questions: ["Who may refund an order?", { question: "Do guests need accounts?", about: ["api", "POST /orders"] }] } };

test("open writes, missing access, questions, endpoints nothing calls and loose files", () => {
  const h = buildPlanHealth({ graph, scan, lang: "en" });
  assert.equal(h.review, true);
  assert.deepEqual(h.issues.map((i) => [i.id, i.severity, i.title, i.items]), [
    ["plan-open-writes", "medium", "Anyone could change data through one planned endpoint", ["r:0"]],
    ["plan-no-access", "medium", "The plan doesn’t say who may use one endpoint", ["r:2"]],
    ["plan-question:1", "medium", "Who may refund an order?", []],
    ["plan-question:2", "medium", "Do guests need accounts?", ["n:api", "r:0"]],
    ["plan-unused-endpoints", "low", "Nothing in the plan uses one endpoint", ["r:2"]],
    ["plan-loose-files", "low", "One planned file isn’t connected to anything", ["f:api/loose.ts"]],
  ]);
  assert.equal(h.issues[2].change, 'Open question: "Who may refund an order?" My answer: ');
  assert.deepEqual(h.summary, { high: 0, medium: 4, low: 2 });
});

test("the summary counts every issue found, the list keeps the first 40", () => {
  const many = { questions: Array.from({ length: 45 }, (_, i) => "Question " + i + "?") };
  const h = buildPlanHealth({ graph: { routes: [], files: [] }, scan: { blueprint: many }, lang: "pt-BR" });
  assert.equal(h.issues.length, 40);
  assert.equal(h.summary.medium, 45);
  assert.equal(h.issues[0].change, 'Pergunta em aberto: "Question 0?" Minha resposta: ');
});
