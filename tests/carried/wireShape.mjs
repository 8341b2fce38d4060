// @ts-check
// The native declarations (`tarvo-invoke --describe`, kept in
// frontend/src/client/native-commands.json and held to the binary by a
// native test), read by the carried packages' tests to hold what they send
// and read on the wire to the same records the page is checked against.
import { readFileSync } from "node:fs";

/**
 * @typedef {{ key?: string, kind: string, optional?: boolean, nullable: boolean, record?: string,
 *   fields?: Field[], open?: string }} Field
 */

const described = JSON.parse(readFileSync(new URL("../../frontend/src/client/native-commands.json", import.meta.url), "utf8"));

/** @param {string} name @returns {{ params: Field[], answer: Field }} */
export function nativeCommand(name) {
  const found = described.commands.find((/** @type {{ name: string }} */ c) => c.name === name);
  if (!found) throw new Error(`no native command ${name}`);
  return found;
}

/** @param {string} name @returns {Field} */
export function nativeEvent(name) {
  const found = described.events.find((/** @type {{ name: string }} */ e) => e.name === name);
  if (!found) throw new Error(`no native event ${name}`);
  return found.payload;
}

/** The beginnings the native side declares for an error the page tells apart.
 * @param {string} code @returns {string[]} */
export function nativeErrorPrefixes(code) {
  const found = described.errors.filter((/** @type {{ code: string }} */ e) => e.code === code);
  if (found.length === 0) throw new Error(`no native error ${code}`);
  return found.map((/** @type {{ prefix: string }} */ e) => e.prefix);
}

const UNSIGNED = ["u8", "u16", "u32", "u64"];
const SIGNED = ["i32", "i64"];

/**
 * Where `value` differs from the declaration `field`: a kind it does not
 * have, a key it does not declare (unless the record is open), a required
 * key missing, a null where none is allowed. Open JSON kinds are not looked
 * into.
 * @param {string} where @param {unknown} value @param {Field} field @returns {string[]}
 */
export function shapeMismatches(where, value, field) {
  if (value === null) return field.nullable ? [] : [`${where}: null, which the declaration does not allow`];
  const kind = field.kind;
  const is = {
    string: typeof value === "string",
    boolean: typeof value === "boolean",
    "string[]": Array.isArray(value) && value.every((v) => typeof v === "string"),
    "json[]": Array.isArray(value),
    "record[]": Array.isArray(value),
    record: typeof value === "object" && !Array.isArray(value),
    json: true,
    custom: true,
  };
  let fits = /** @type {Record<string, boolean>} */ (is)[kind];
  if (UNSIGNED.includes(kind)) fits = Number.isSafeInteger(value) && /** @type {number} */ (value) >= 0;
  else if (SIGNED.includes(kind)) fits = Number.isSafeInteger(value);
  else if (kind === "f64") fits = typeof value === "number";
  if (!fits) return [`${where}: ${JSON.stringify(value)?.slice(0, 60)} is not ${kind}`];
  if (kind === "record") return recordMismatches(where, /** @type {Record<string, unknown>} */ (value), field);
  if (kind === "record[]") {
    return /** @type {unknown[]} */ (value).flatMap((item, i) => shapeMismatches(`${where}[${i}]`, item, { ...field, kind: "record", nullable: false }));
  }
  return [];
}

/** @param {string} where @param {Record<string, unknown>} value @param {Field} record @returns {string[]} */
function recordMismatches(where, value, record) {
  const fields = record.fields ?? [];
  const problems = [];
  for (const [key, item] of Object.entries(value)) {
    const field = fields.find((f) => f.key === key);
    if (field) problems.push(...shapeMismatches(`${where}.${key}`, item, field));
    else if (record.open === undefined) problems.push(`${where}: \`${key}\` is not declared (declared: ${fields.map((f) => f.key).join(", ")})`);
  }
  for (const field of fields) {
    if (!field.optional && !(String(field.key) in value)) problems.push(`${where}: the declared \`${field.key}\` is missing`);
  }
  return problems;
}

/**
 * The keys a function reads of an object it is given, at the top level.
 * @template T
 * @param {Record<string, unknown>} value @param {(seen: Record<string, unknown>) => T} use
 * @returns {{ keys: string[], result: T | undefined, error: unknown }}
 */
export function keysRead(value, use) {
  const keys = new Set();
  const seen = new Proxy(value, {
    get(target, key, receiver) {
      if (typeof key === "string") keys.add(key);
      return Reflect.get(target, key, receiver);
    },
    has(target, key) {
      if (typeof key === "string") keys.add(key);
      return Reflect.has(target, key);
    },
  });
  try {
    const result = use(seen);
    return { keys: [...keys], result, error: undefined };
  } catch (error) {
    return { keys: [...keys], result: undefined, error };
  }
}
