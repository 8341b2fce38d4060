// @ts-check
// The agent-side program check on the native check's corpus and its
// mutations: every message is one of the check's own texts (the native
// ones, or JSON.parse's own wording, or that of a value that cannot be
// written as JSON); an accepted program, written pretty as a file would
// be, checks again to the same program with no message; and its first step
// is the program's first.
import assert from "node:assert/strict";
import { test } from "node:test";

import { nextStepPrompt, validateProgramSchema } from "../../resources/node/extensions/pipelinePrograms.mjs";
import { fuzz } from "./fuzz.mjs";

const ID = String.raw`(id|steps\[\d+\]\.id)`;
const LIMIT = "(maxCycles|maxDurationSeconds|maxDelegations)";
const STEP = String.raw`steps\[\d+\]`;
const PATH = String.raw`(|limits\.|steps\[\d+\]\.(|onFailure\.|onSuccess\.))`;
const MESSAGES = [
  "programa excede 524288 bytes",
  String.raw`JSON inválido: [\s\S]+`,
  "o programa precisa ser um objeto JSON",
  String.raw`schemaVersion [\s\S]+ não suportado \(esperado 1\)`,
  "campo obrigatório `(id|name|description|limits|steps)` ausente",
  `${ID} precisa ser texto`,
  String.raw`${ID} “[\s\S]*” precisa ser um slug minúsculo \(a-z, 0-9, hífen; até 64 caracteres\)`,
  `${ID} “(con|prn|aux|nul|com[1-9]|lpt[1-9])” é um nome reservado do sistema`,
  "(name|description) precisa ser texto",
  "name não pode ser vazio",
  "(name excede 200|description excede 2000) caracteres",
  "limits precisa ser um objeto",
  String.raw`campo obrigatório ${"`"}limits\.${LIMIT}${"`"} ausente`,
  String.raw`limits\.${LIMIT} precisa ser um número inteiro`,
  String.raw`limits\.${LIMIT} precisa ser no mínimo (1|60|0)`,
  String.raw`limits\.${LIMIT} \(\d+\) excede o teto do Roro Zedevi \((8|7200|2)\)`,
  "steps precisa ser uma lista", "steps precisa ter ao menos um step", "steps excede o máximo de 50 steps",
  `${STEP} precisa ser um objeto`,
  String.raw`campo obrigatório ${"`"}${STEP}\.(id|promptTemplate|onFailure\.branchTo)${"`"} ausente`,
  String.raw`${STEP}\.id “[a-z0-9-]+” duplicado \(já usado em steps\[\d+\]\)`,
  String.raw`${STEP}\.promptTemplate (precisa ser texto|não pode ser vazio|excede 8000 caracteres)`,
  String.raw`${STEP}\.promptTemplate usa a variável desconhecida \{\{[A-Za-z][A-Za-z0-9_]*\}\} \(permitidas: objective, programName, stepId, previousStepId, previousOutcome\)`,
  String.raw`${STEP}\.(onFailure|onSuccess) precisa ser um objeto`,
  String.raw`${STEP}\.onFailure\.branchTo precisa ser texto`,
  String.raw`${STEP}\.onSuccess\.end precisa ser true quando onSuccess é informado`,
  String.raw`${STEP}\.onFailure\.branchTo aponta para o step inexistente “[\s\S]*”`,
  String.raw`${STEP}\.onFailure\.branchTo precisa apontar para um step posterior \(“[\s\S]+” criaria um ciclo; repetição é papel do goal de cada step\)`,
  String.raw`campo executável ${"`"}${PATH}(run|shell|command|commands|exec|script|scripts|hook|hooks|task|tasks|uses|env)${"`"} ignorado: importar um programa nunca executa comandos, hooks ou tarefas`,
  String.raw`campo desconhecido ${"`"}${PATH}[\s\S]*${"`"} ignorado`,
  String.raw`${STEP}\.validators (precisa ser uma lista de comandos|aceita no máximo 5 comandos|aceita apenas comandos em texto)`,
  String.raw`${STEP}\.validators inválidos: [\s\S]+`,
].map((text) => new RegExp(`^(?:${text})$`));

/** @param {string} input */
function property(input) {
  const answer = validateProgramSchema(input);
  const messages = [...(answer.ok ? [] : answer.errors), ...answer.warnings];
  for (const message of messages) assert.ok(MESSAGES.some((p) => p.test(message)), `unknown message: ${message}`);
  if (!answer.ok) {
    assert.ok(answer.errors.length > 0);
    return;
  }
  const written = JSON.stringify(answer.program, null, 2);
  const again = validateProgramSchema(written);
  assert.ok(again.ok, written);
  assert.deepEqual(again.warnings, []);
  assert.deepEqual(again.program, answer.program);
  assert.equal(nextStepPrompt(answer.program, null, "passed")?.stepId, answer.program.steps[0].id);
}

test("program_schema", () => fuzz("program_schema", property, 3000));
