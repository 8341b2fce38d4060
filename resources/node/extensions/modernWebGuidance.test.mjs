import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

import registerGoalExtension from "./vund-studio-goal-extension.mjs";
import { fifoAt } from "../../../tests/fixtures/fifo.mjs";
import { createAgent } from "../../../tests/fixtures/zevo/harness.mjs";
import registerModernWebGuidance, {
  MAX_CORPUS_BYTES,
  POLICY_TEXT,
  retrieveGuidance,
  searchGuidance,
  snippet,
  tokenize,
} from "./modernWebGuidance.mjs";

const MODULE = new URL("./modernWebGuidance.mjs", import.meta.url);
const COMMIT = "0123456789abcdef0123456789abcdef01234567";

// A schema builder that records what was asked of it.
const zod = {
  object: (shape) => ({ kind: "object", shape }),
  string: () => chain({ kind: "string" }),
  array: (item) => chain({ kind: "array", item }),
};
function chain(node) {
  return Object.assign(node, {
    min(n) { return chain({ ...node, minimum: n }); },
    max(n) { return chain({ ...node, maximum: n }); },
  });
}

function fakeAgent() {
  const handlers = {};
  const tools = {};
  return {
    handlers,
    tools,
    api: {
      on: (event, handler) => { handlers[event] = handler; },
      registerTool: (tool) => { tools[tool.name] = tool; },
      zod,
    },
  };
}

function guide(id, fields = {}) {
  return {
    id,
    path: `skills/modern-web-guidance/guides/test/${id}.md`,
    title: `Guide ${id}`,
    description: "A guide.",
    content: "Plain text.",
    ...fields,
  };
}

function corpusText(guides, source = {}) {
  return JSON.stringify({ schema: 1, source: { commit: COMMIT, license: "CC-BY-4.0", ...source }, guides }) + "\n";
}

// A fresh copy of the module in its own folder, with `guides` as its corpus
// (no corpus when null); each copy has its own cached load.
async function moduleWith(guides, source) {
  const dir = mkdtempSync(join(tmpdir(), "web-guidance-"));
  copyFileSync(MODULE, join(dir, "modernWebGuidance.mjs"));
  copyFileSync(new URL("./boundedRead.mjs", import.meta.url), join(dir, "boundedRead.mjs"));
  const corpusDir = join(dir, "modern-web-guidance");
  mkdirSync(corpusDir);
  const write = (list, src) => writeFileSync(join(corpusDir, "guides.json"), corpusText(list, src));
  if (guides) write(guides, source);
  const mod = await import(pathToFileURL(join(dir, "modernWebGuidance.mjs")).href);
  const agent = fakeAgent();
  mod.default(agent.api);
  const run = (tool, params, signal) =>
    agent.tools[tool].execute("call-1", params, signal).then((r) => ({ ...r, json: r.isError ? null : JSON.parse(r.content[0].text) }));
  return { mod, dir, write, remove: () => rmSync(join(corpusDir, "guides.json")), run, cleanup: () => rmSync(dir, { recursive: true }) };
}

const SEARCH = "tarvo_web_guidance_search";
const RETRIEVE = "tarvo_web_guidance_retrieve";

test("registration: the policy, both tools and their schemas", () => {
  const agent = fakeAgent();
  registerModernWebGuidance(agent.api);
  assert.equal(POLICY_TEXT.split("\n").length, 3);
  assert.ok(POLICY_TEXT.startsWith("Modern Web Guidance interno (referência offline"));
  assert.deepEqual(agent.handlers.before_agent_start({ systemPrompt: "base" }), { systemPrompt: `base\n\n${POLICY_TEXT}` });
  assert.deepEqual(agent.handlers.before_agent_start({}), { systemPrompt: `\n\n${POLICY_TEXT}` });

  const search = agent.tools[SEARCH];
  assert.equal(search.label, "Buscar orientação web interna");
  assert.equal(search.approval, "read");
  assert.equal(search.parameters.shape.query.minimum, 1);
  assert.equal(search.parameters.shape.query.maximum, 240);
  const retrieve = agent.tools[RETRIEVE];
  assert.equal(retrieve.label, "Ler orientação web interna");
  assert.equal(retrieve.approval, "read");
  const ids = retrieve.parameters.shape.ids;
  assert.deepEqual([ids.kind, ids.minimum, ids.maximum], ["array", 1, 3]);
  assert.deepEqual([ids.item.kind, ids.item.minimum, ids.item.maximum], ["string", 1, 120]);
});

test("the goal extension registers the web guidance", () => {
  const agent = createAgent();
  registerGoalExtension(agent.api);
  assert.deepEqual([...agent.tools.keys()].slice(0, 2), [SEARCH, RETRIEVE]);
  assert.ok(agent.handlers.get("before_agent_start"));
});

test("tokens: decomposed, unaccented, lower case, letters and digits", () => {
  assert.deepEqual(tokenize("Ação: CSS-Grid, ﬁt 2x!"), ["acao", "css", "grid", "fit", "2x"]);
  assert.deepEqual(tokenize("  "), []);
});

test("query checks", async () => {
  const invalid = (message) => ({ code: "INVALID_ARGUMENT", message });
  await assert.rejects(searchGuidance({ query: "how to use the" }),
    invalid("query deve incluir uma capacidade web ou nome de API pesquisável."));
  await assert.rejects(searchGuidance({ query: "a b c d e f g h i j k dialog modal" }),
    invalid("query permite no máximo 12 palavras; divida capacidades em consultas separadas."));
  const tooLong = invalid("query deve conter de 1 a 240 caracteres, sem código privado. Prefira 2–5 palavras sobre uma capacidade web.");
  await assert.rejects(searchGuidance({ query: "x".repeat(241) }), tooLong);
  await assert.rejects(searchGuidance({ query: "   " }), tooLong);
  await assert.rejects(searchGuidance({ query: 5 }), tooLong);
  const longest = await searchGuidance({ query: "x".repeat(240) });
  assert.equal(longest.totalMatches, 0);
});

test("the carried corpus answers a search and a retrieval", async () => {
  const found = await searchGuidance({ query: "modal dialog" });
  assert.equal(found.results[0].id, "dialog-element");
  assert.equal(found.limit, 8);
  assert.equal(found.source.license, "CC-BY-4.0");
  assert.ok(found.next.startsWith("Recupere somente IDs"));
  assert.deepEqual(Object.keys(found.results[0]), ["id", "path", "title", "description", "snippet"]);
  const got = await retrieveGuidance({ ids: ["popover-attribute", "dialog-element"] });
  assert.deepEqual(got.guides.map((g) => g.id), ["popover-attribute", "dialog-element"]);
  assert.deepEqual(Object.keys(got.guides[0]), ["id", "path", "title", "description", "content"]);
});

test("ranking: title hits first, equal scores by id, at most eight results", async () => {
  const many = Array.from({ length: 10 }, (_, i) => guide(`same-${String(9 - i)}`, { content: "shared word" }));
  const m = await moduleWith([
    guide("one-token", { title: "Alpha", description: "beta everywhere", content: "alpha beta" }),
    guide("both-tokens", { title: "Alpha and Beta" }),
    ...many,
  ]);
  try {
    const ranked = await m.run(SEARCH, { query: "alpha beta" });
    assert.deepEqual(ranked.json.results.map((r) => r.id), ["both-tokens", "one-token"]);
    assert.equal(ranked.details.count, 2);
    assert.equal(ranked.details.commit, COMMIT);

    const tied = await m.run(SEARCH, { query: "shared" });
    assert.deepEqual(tied.json.results.map((r) => r.id), ["same-0", "same-1", "same-2", "same-3", "same-4", "same-5", "same-6", "same-7"]);
    assert.equal(tied.json.totalMatches, 10);
    assert.equal(tied.json.hasMore, true);
  } finally {
    m.cleanup();
  }
});

test("retrieval: distinct known ids, at most 80000 units in all", async () => {
  const m = await moduleWith([
    guide("big-a", { content: "a".repeat(30000) }),
    guide("big-b", { content: "b".repeat(30000) }),
    guide("big-c", { content: "c".repeat(20000) }),
    guide("big-d", { content: "d".repeat(20001) }),
  ]);
  try {
    const exact = await m.run(RETRIEVE, { ids: ["big-a", "big-b", "big-c"] });
    assert.equal(exact.isError, undefined);
    assert.equal(exact.details.count, 3);
    const over = await m.run(RETRIEVE, { ids: ["big-a", "big-b", "big-d"] });
    assert.equal(over.isError, true);
    assert.equal(over.details.code, "INVALID_ARGUMENT");
    assert.equal(over.content[0].text,
      "Guias solicitados somam 80001 caracteres; limite por resposta: 80000. Recupere menos IDs por chamada. Nenhum texto foi truncado.");
    assert.equal(over.content.length, 1);

    const distinct = "ids deve conter de 1 a 3 IDs distintos retornados pela busca, não caminhos de arquivos.";
    for (const ids of [["big-a", "big-a"], ["test/big-a"], ["big-a.md"], [], ["a", "b", "c", "d"], ["x".repeat(121)], "big-a"]) {
      const r = await m.run(RETRIEVE, { ids });
      assert.equal(r.content[0].text, distinct, JSON.stringify(ids));
    }
    const unknown = await m.run(RETRIEVE, { ids: ["big-a", "nope", "gone"] });
    assert.equal(unknown.content[0].text, "IDs desconhecidos: nope, gone. Pesquise antes de recuperar guias.");
  } finally {
    m.cleanup();
  }
});

test("a missing corpus is reported, and the next call recovers", async () => {
  const m = await moduleWith(null);
  try {
    const missing = await m.run(SEARCH, { query: "dialog" });
    assert.equal(missing.isError, true);
    assert.equal(missing.details.code, "CORPUS_UNAVAILABLE");
    assert.ok(missing.content[0].text.startsWith(
      "Corpus Modern Web Guidance indisponível. Repare a instalação local do Tarvo; nenhuma consulta de rede foi feita. "));
    m.write([guide("dialog-basics")]);
    const found = await m.run(SEARCH, { query: "dialog" });
    assert.equal(found.isError, undefined);
    assert.equal(found.json.results[0].id, "dialog-basics");
  } finally {
    m.cleanup();
  }
});

test("a FIFO or an oversized file at the corpus's name is refused at once, never waited on or read whole", async (t) => {
  const cases = [
    ["a FIFO", (file) => fifoAt(t, file), /EINVAL: not a regular file/],
    ["past the bound", (file) => { writeFileSync(file, ""); truncateSync(file, MAX_CORPUS_BYTES + 1); }, /EFBIG: file larger than/],
  ];
  for (const [name, make, reason] of cases) {
    const m = await moduleWith(null);
    try {
      make(join(m.dir, "modern-web-guidance", "guides.json"));
      const r = await m.run(SEARCH, { query: "dialog" });
      assert.equal(r.details.code, "CORPUS_UNAVAILABLE", name);
      assert.match(r.content[0].text, reason, name);
    } finally {
      m.cleanup();
    }
  }
});

test("corpus checks", async () => {
  const cases = [
    [[guide("a")], { commit: "ABC" }, "Formato do corpus inválido."],
    [[guide("a")], { license: "MIT" }, "Formato do corpus inválido."],
    [[], {}, "Formato do corpus inválido."],
    [[guide("a"), guide("a")], {}, "Guia do corpus inválido ou duplicado."],
    [[guide("a", { path: "guides/a.md" })], {}, "Guia do corpus inválido ou duplicado."],
    [[guide("a", { path: "skills/modern-web-guidance/guides/x/b.md" })], {}, "Guia do corpus inválido ou duplicado."],
    [[guide("Upper")], {}, "Guia do corpus inválido ou duplicado."],
    [[guide("a", { description: "" })], {}, "Guia do corpus inválido ou duplicado."],
  ];
  for (const [guides, source, message] of cases) {
    const m = await moduleWith(guides, source);
    try {
      const r = await m.run(SEARCH, { query: "guide" });
      assert.equal(r.details.code, "CORPUS_UNAVAILABLE");
      assert.ok(r.content[0].text.endsWith(message), r.content[0].text);
    } finally {
      m.cleanup();
    }
  }
});

test("an aborted call is cancelled without loading the corpus", async () => {
  const m = await moduleWith(null);
  try {
    const controller = new AbortController();
    controller.abort();
    const r = await m.run(SEARCH, { query: "dialog" }, controller.signal);
    assert.deepEqual(r, { content: [{ type: "text", text: "Consulta cancelada." }], details: { code: "CANCELLED" }, isError: true, json: null });
  } finally {
    m.cleanup();
  }
});

test("snippets: the best paragraph, cut around the first hit", () => {
  const long = "x".repeat(300) + " popover " + "y".repeat(400);
  const content = `Intro without hits.\n  \nA dialog paragraph.\n\n${long}\n\nA popover dialog pair.`;
  assert.equal(snippet(content, ["popover", "dialog"]), "A popover dialog pair.");
  assert.equal(snippet(content, ["nothing"]), "Intro without hits.");
  const cut = snippet(long, ["popover"]);
  assert.equal(cut, `…${long.slice(201, 561)}…`);
  assert.equal(snippet("z".repeat(400), ["none"]), `${"z".repeat(360)}…`);
});

test("snippets: the cut lands on the hit where folding changes lengths", () => {
  const cases = [
    // Each "İ" lower-cases to two code units.
    { before: "İ".repeat(300), word: "popover" },
    { before: "x".repeat(300), word: "Café" },
    { before: "ß".repeat(300), word: "popover" },
  ];
  for (const { before, word } of cases) {
    const text = `${before} ${word} ${"y".repeat(400)}`;
    const at = text.indexOf(word);
    assert.equal(snippet(text, tokenize(word)), `…${text.slice(at - 100, at + 260)}…`, word);
  }
});
