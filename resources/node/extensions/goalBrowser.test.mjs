// @ts-check
// The internal browser tool: which addresses it takes, how it rewrites
// local ones, and the request it hands the front end.
import assert from "node:assert/strict";
import { test } from "node:test";

import { goalAgent } from "../../../tests/fixtures/zevo/goals.mjs";
import { normalizeInternalBrowserUrl } from "./goalBrowser.mjs";

const EXPLICIT = "Informe uma URL HTTP/HTTPS explícita, com até 2048 caracteres.";
const NO_CREDENTIALS = "O browser aceita URLs HTTP/HTTPS sem credenciais.";

test("addresses: explicit http(s), no credentials, local hosts as 127.0.0.1", () => {
  const accepted = [
    ["http://localhost:5173", "http://127.0.0.1:5173/"],
    ["  HTTPS://LocalHost/app?x=1#y ", "https://127.0.0.1/app?x=1#y"],
    ["http://0.0.0.0:8080/a", "http://127.0.0.1:8080/a"],
    ["http://[::]:3000", "http://127.0.0.1:3000/"],
    ["http://example.test/ä", "http://example.test/%C3%A4"],
    ["http://[::1]:3000/", "http://[::1]:3000/"],
  ];
  for (const [input, expected] of accepted) assert.equal(normalizeInternalBrowserUrl(input), expected, input);
  const refused = [
    ["ftp://localhost/file", EXPLICIT],
    ["localhost:5173", EXPLICIT],
    ["", EXPLICIT],
    [42, EXPLICIT],
    ["http://x.test/" + "a".repeat(2048), EXPLICIT],
    ["http://user@localhost:5173/", NO_CREDENTIALS],
    ["https://:secret@example.test/", NO_CREDENTIALS],
    ["http://", "Invalid URL"],
  ];
  for (const [input, message] of refused) {
    assert.throws(() => normalizeInternalBrowserUrl(input), { message }, String(input).slice(0, 40));
  }
});

test("the tool notifies the request and says what it does not prove", async (t) => {
  const { agent } = await goalAgent(t);
  const answer = await agent.tool("tarvo_open_browser", { url: "http://localhost:5173" }, { toolCallId: "call-7" });
  const note = agent.notes[agent.notes.length - 1];
  assert.equal(note.level, "info");
  assert.ok(note.text.startsWith("TARVO_BROWSER_OPEN:"));
  const request = JSON.parse(note.text.slice("TARVO_BROWSER_OPEN:".length));
  assert.match(request.id, /^[0-9a-f-]{36}:call-7$/);
  assert.deepEqual(request, { schema: 1, id: request.id, url: "http://127.0.0.1:5173/" });
  assert.deepEqual(answer, {
    content: [{ type: "text", text: "Solicitação enviada ao browser interno do Tarvo: http://127.0.0.1:5173/. O painel exibirá a página ou o erro de navegação. Isto não confirma que o servidor respondeu ou que a página carregou." }],
    details: { status: "requested", destination: "tarvo", url: "http://127.0.0.1:5173/", requestId: request.id },
  });

  // One namespace per agent process.
  await agent.tool("tarvo_open_browser", { url: "https://example.test" }, { toolCallId: "call-8" });
  const second = JSON.parse(agent.notes[agent.notes.length - 1].text.slice("TARVO_BROWSER_OPEN:".length));
  assert.equal(second.id.split(":")[0], request.id.split(":")[0]);

  const notes = agent.notes.length;
  const refused = await agent.tool("tarvo_open_browser", { url: "ftp://x" });
  assert.deepEqual(refused, { content: [{ type: "text", text: EXPLICIT }], isError: true });
  const cancelled = await agent.tool("tarvo_open_browser", { url: "http://x.test" }, { signal: AbortSignal.abort() });
  assert.deepEqual(cancelled, { content: [{ type: "text", text: "A abertura foi cancelada antes do envio." }], isError: true });
  assert.equal(agent.notes.length, notes);
});
