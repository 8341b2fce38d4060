// @ts-check
// Validator lines: an accepted command never holds a refused character or
// tool, nor inline code for node or bun; a refusal is always one of the
// parser's own messages.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  ALLOWED_VALIDATORS, INLINE_TEXT, MAX_COMMANDS, MAX_LINE_LENGTH, parseValidationCommands,
} from "../../resources/node/extensions/goalValidation.mjs";
import { fuzz } from "./fuzz.mjs";

const MESSAGES = [
  /^Informe comandos de validação explícitos\.$/,
  /^Nenhum comando de validação foi configurado\.$/,
  /^Configure no máximo 5 comandos de validação\.$/,
  /^Comando [1-5] contém metacaracteres, aspas ou argumentos não permitidos\. Use um comando simples por linha, sem pipes, encadeamento ou redirecionamento\.$/,
  /^Executável não permitido no verificador: [A-Za-z0-9._-]+\. Permitidos: npm, pnpm, yarn, bun, node, cargo, go, pytest, vitest, tsc, dotnet\.$/,
  new RegExp(`^${INLINE_TEXT.replace(/[.;]/g, "\\$&")}$`),
];
const INLINE = /^(?:-e|--eval|-p|--print|-pe)$|^--(?:eval|print)=/i;
// A lone carriage return is white space inside a line (only line feeds
// separate lines), so it may stand between words.
const REFUSED_CHARACTERS = /["'`$;|&<>*?~,()[\]{}\\\n]/;

/** @param {string} input */
function property(input) {
  let commands;
  try {
    commands = parseValidationCommands(input);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    assert.ok(MESSAGES.some((pattern) => pattern.test(message)), `unexpected message: ${message}`);
    return;
  }
  assert.ok(commands.length >= 1 && commands.length <= MAX_COMMANDS);
  for (const { command, args, display } of commands) {
    assert.ok(ALLOWED_VALIDATORS.includes(command), command);
    assert.ok(display.length <= MAX_LINE_LENGTH);
    assert.doesNotMatch(display, REFUSED_CHARACTERS);
    assert.equal(display, display.trim());
    assert.ok(!display.startsWith("#"));
    assert.deepEqual(display.split(/\s+/).slice(1), args);
    for (const word of [command, ...args]) assert.match(word, /^[A-Za-z0-9._/:=@+-]+$/);
    if (command === "node" || command === "bun") assert.ok(!args.some((arg) => INLINE.test(arg)), display);
  }
}

test("validation_commands", () => fuzz("validation_commands", property, 5000));
