// The client's command and event maps (commands.ts) against the native
// declarations (native-commands.json, written by `tarvo-invoke --describe`
// and compared with the binary by a native test), both ways: every command
// the page calls exists and its argument keys and record fields are the
// native ones; every answer and event payload the page reads has the keys,
// kinds and nullability the native side writes. An answer of several shapes
// (kind `one_of`: the value of a request key picks one) is read case by case
// against the page's map of answers by that value, the third type of the
// command's entry.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { ERROR_CODES } from "./error_codes";

// A value as the native side describes it: an answer, a payload or a key.
interface NativeValue {
  kind: string;
  nullable: boolean;
  record?: string;
  fields?: NativeField[];
  by?: string; // one_of: the request key whose value picks the case
  cases?: { when: string; answer: NativeValue }[];
  open?: string; // why the value is not (wholly) declared: json kinds, or a record that may hold more keys
}

interface NativeField extends NativeValue {
  key: string;
  optional: boolean;
}

interface NativeCommand {
  name: string;
  params: NativeField[];
  answer: NativeValue;
}

interface NativeEvent {
  name: string;
  payload: NativeValue;
}

// What the client's type says of one key it sends.
interface ClientKey {
  key: string;
  optional: boolean;
  nullable: boolean;
  fields: ClientKey[];
}

// What the client's type says of a value it reads.
type ClientKind = "string" | "number" | "boolean" | "null" | "array" | "object" | "unknown" | "mixed";
interface ClientValue {
  kind: ClientKind;
  nullable: boolean;
  items?: ClientValue;
  keys?: ClientReadKey[];
  open?: boolean; // an index signature: any other key may be there
}
interface ClientReadKey {
  key: string;
  optional: boolean;
  value: ClientValue;
}

interface ClientCommand {
  params: ClientKey[];
  answer: ClientValue;
  cases?: ClientValue; // the answers by the value of a request key, if given
}

// Declared natively, not called by the page (yet): a new native command
// needs a client or a line here.
const NOT_CALLED_BY_THE_PAGE = ["find_vund_session_runtime", "get_macos_permissions", "macos_permission_action", "save_client_space_memberships"];

// Listened to by the page, emitted by a family that does not declare its
// events yet: a family that declares one takes it off this list.
const NOT_YET_DECLARED_EVENTS: string[] = [];

function keyMismatches(where: string, client: ClientKey[], native: NativeField[]): string[] {
  const problems: string[] = [];
  for (const c of client) {
    const n = native.find((f) => f.key === c.key);
    if (!n) {
      problems.push(`${where}: \`${c.key}\` is not declared natively (native keys: ${native.map((f) => f.key).join(", ")})`);
      continue;
    }
    if (c.nullable && !n.nullable) problems.push(`${where}: \`${c.key}\` may be sent as null, which the native side refuses`);
    if (n.fields) problems.push(...keyMismatches(`${where}.${c.key}`, c.fields, n.fields));
  }
  for (const n of native) {
    const c = client.find((k) => k.key === n.key);
    if (!n.optional && (!c || c.optional)) problems.push(`${where}: the native side requires \`${n.key}\``);
  }
  return problems;
}

const NUMBER_KINDS = ["u8", "u16", "u32", "u64", "i32", "i64", "f64"];

// The client kind that reads a native kind; null: any client type will do.
function clientKindOf(native: string): ClientKind | null {
  if (native === "string" || native === "boolean") return native;
  if (NUMBER_KINDS.includes(native)) return "number";
  if (native === "string[]" || native === "json[]" || native === "record[]") return "array";
  if (native === "record" || native === "map<string,string>") return "object";
  return null; // json, custom, null
}

// An open record (one another program writes and the native side passes
// through) may hold keys beyond its declaration, so the page may read more.
function recordMismatches(where: string, client: ClientValue, native: NativeField[], open = false): string[] {
  const problems: string[] = [];
  const keys = client.keys ?? [];
  for (const c of keys) {
    if (!open && !native.some((f) => f.key === c.key)) {
      problems.push(`${where}: \`${c.key}\` is not written natively (native keys: ${native.map((f) => f.key).join(", ")})`);
    }
  }
  for (const n of native) {
    const c = keys.find((k) => k.key === n.key);
    if (!c) {
      if (!client.open) problems.push(`${where}: \`${n.key}\` is written natively but missing from the page's type`);
      continue;
    }
    if (n.optional && !c.optional) problems.push(`${where}: \`${n.key}\` may be left out, which the page's type does not allow`);
    problems.push(...readMismatches(`${where}.${n.key}`, c.value, n));
  }
  return problems;
}

// What the page reads against what the native side writes.
function readMismatches(where: string, client: ClientValue, native: NativeValue): string[] {
  if (native.kind === "json" || native.kind === "custom" || client.kind === "unknown") return [];
  const problems: string[] = [];
  if (native.nullable && !client.nullable && client.kind !== "null") problems.push(`${where}: may be null, which the page's type does not allow`);
  const expected = clientKindOf(native.kind);
  if (expected === null || client.kind === "mixed") return problems;
  if (client.kind !== expected) {
    problems.push(`${where}: the native side writes ${native.kind}, the page's type reads ${client.kind}`);
    return problems;
  }
  if (native.kind === "string[]" && client.items && !["string", "unknown", "mixed"].includes(client.items.kind)) {
    problems.push(`${where}: the native side writes string[], the page's type reads ${client.items.kind}[]`);
  }
  if (native.kind === "record" && native.fields) problems.push(...recordMismatches(where, client, native.fields, native.open !== undefined));
  if (native.kind === "record[]" && native.fields && client.items) {
    problems.push(...readMismatches(`${where}[]`, client.items, { kind: "record", nullable: false, fields: native.fields }));
  }
  return problems;
}

// An answer of several shapes against the page's map of answers by value.
function caseMismatches(name: string, command: ClientCommand, native: NativeValue): string[] {
  const where = `${name} answer`;
  if (!command.cases?.keys) return [`${where}: one shape per \`${native.by}\`, which the page's type gives no map of answers for`];
  const problems: string[] = [];
  const keys = command.cases.keys;
  for (const c of native.cases ?? []) {
    const key = keys.find((k) => k.key === c.when);
    if (key) problems.push(...readMismatches(`${where} (${native.by} "${c.when}")`, key.value, c.answer));
    else problems.push(`${where}: the page's map has no answer for ${native.by} "${c.when}"`);
  }
  for (const key of keys) {
    if (!native.cases?.some((c) => c.when === key.key)) problems.push(`${where}: ${native.by} "${key.key}" is not a native case`);
  }
  return problems;
}

// The shell's own functions ("plugin:…") are not registry commands.
export function mismatches(client: Map<string, ClientCommand>, native: NativeCommand[]): string[] {
  const problems: string[] = [];
  for (const [name, command] of client) {
    if (name.startsWith("plugin:")) continue;
    const declared = native.find((c) => c.name === name);
    if (!declared) {
      problems.push(`${name}: no such native command`);
      continue;
    }
    problems.push(...keyMismatches(name, command.params, declared.params));
    if (declared.answer.kind === "one_of") problems.push(...caseMismatches(name, command, declared.answer));
    else problems.push(...readMismatches(`${name} answer`, command.answer, declared.answer));
  }
  return problems;
}

const OPEN_KINDS = ["json", "json[]"];

// Every position of the description left open (any JSON value) says why.
export function unexplainedOpenings(where: string, value: NativeValue): string[] {
  const problems = OPEN_KINDS.includes(value.kind) && !value.open ? [`${where}: any JSON value, with no reason given`] : [];
  for (const field of value.fields ?? []) problems.push(...unexplainedOpenings(`${where}.${field.key}`, field));
  for (const c of value.cases ?? []) problems.push(...unexplainedOpenings(`${where} (${value.by} "${c.when}")`, c.answer));
  return problems;
}

export function eventMismatches(client: Map<string, ClientValue>, native: NativeEvent[], undeclared: string[]): string[] {
  const problems: string[] = [];
  for (const [name, payload] of client) {
    const declared = native.find((e) => e.name === name);
    if (!declared) {
      if (!undeclared.includes(name)) problems.push(`${name}: no such native event`);
      continue;
    }
    if (undeclared.includes(name)) problems.push(`${name}: declared natively now, take it off NOT_YET_DECLARED_EVENTS`);
    problems.push(...readMismatches(`${name} payload`, payload, declared.payload));
  }
  for (const e of native) {
    if (!client.has(e.name)) problems.push(`${e.name}: emitted natively, not typed by the page`);
  }
  return problems;
}

function includesNull(type: ts.Type): boolean {
  if (type.flags & ts.TypeFlags.Null) return true;
  return type.isUnion() && type.types.some((t) => (t.flags & ts.TypeFlags.Null) !== 0);
}

// The keys of an object type, or of an array's items (none for primitives
// and unknown).
function keysOf(checker: ts.TypeChecker, type: ts.Type, at: ts.Node, depth: number): ClientKey[] {
  let object = checker.getNonNullableType(type);
  if (checker.isArrayType(object)) object = checker.getNonNullableType(checker.getTypeArguments(object as ts.TypeReference)[0]);
  if (!(object.flags & ts.TypeFlags.Object || object.isIntersection()) || checker.isArrayType(object)) return [];
  return checker.getPropertiesOfType(object).map((property) => {
    const value = checker.getTypeOfSymbolAtLocation(property, at);
    return {
      key: property.name,
      optional: (property.flags & ts.SymbolFlags.Optional) !== 0,
      nullable: includesNull(value),
      fields: depth > 0 ? keysOf(checker, value, at, depth - 1) : [],
    };
  });
}

// How a type with null and undefined taken off reads: one kind, or mixed.
function kindOf(checker: ts.TypeChecker, type: ts.Type): ClientKind {
  if (type.flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) return "unknown";
  const parts = type.isUnion() ? type.types : [type];
  const kinds = new Set<ClientKind>();
  for (const part of parts) {
    if (part.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined | ts.TypeFlags.Void)) continue;
    if (part.flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) return "unknown";
    if (part.flags & ts.TypeFlags.StringLike) kinds.add("string");
    else if (part.flags & ts.TypeFlags.NumberLike) kinds.add("number");
    else if (part.flags & ts.TypeFlags.BooleanLike) kinds.add("boolean");
    else if (checker.isArrayType(part) || checker.isTupleType(part)) kinds.add("array");
    else if (part.flags & ts.TypeFlags.Object || part.isIntersection()) kinds.add("object");
    else kinds.add("mixed");
  }
  if (kinds.size === 0) return "null";
  return kinds.size === 1 ? [...kinds][0] : "mixed";
}

// The keys of an object type, or of a union of object types (a key missing
// from one of them is optional there).
function readKeysOf(checker: ts.TypeChecker, type: ts.Type, at: ts.Node, depth: number): { keys: ClientReadKey[]; open: boolean } {
  const members = (type.isUnion() ? type.types : [type]).filter((t) => !(t.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined)));
  const keys = new Map<string, ClientReadKey & { seen: number }>();
  let open = false;
  for (const member of members) {
    if (checker.getIndexInfosOfType(member).length > 0) open = true;
    for (const property of checker.getPropertiesOfType(member)) {
      const optional = (property.flags & ts.SymbolFlags.Optional) !== 0;
      const known = keys.get(property.name);
      if (known) {
        known.seen += 1;
        known.optional ||= optional;
      } else {
        const value = valueOf(checker, checker.getTypeOfSymbolAtLocation(property, at), at, depth - 1);
        keys.set(property.name, { key: property.name, optional, value, seen: 1 });
      }
    }
  }
  return { keys: [...keys.values()].map(({ seen, ...key }) => ({ ...key, optional: key.optional || seen < members.length })), open };
}

function valueOf(checker: ts.TypeChecker, type: ts.Type, at: ts.Node, depth: number): ClientValue {
  if (depth <= 0) return { kind: "unknown", nullable: true };
  const kind = kindOf(checker, type);
  const value: ClientValue = { kind, nullable: includesNull(type) };
  const present = checker.getNonNullableType(type);
  if (kind === "array") {
    const element = checker.isArrayType(present) ? checker.getTypeArguments(present as ts.TypeReference)[0] : undefined;
    value.items = element ? valueOf(checker, element, at, depth - 1) : { kind: "unknown", nullable: true };
  }
  if (kind === "object") Object.assign(value, readKeysOf(checker, present, at, depth));
  return value;
}

function program(): { checker: ts.TypeChecker; source: ts.SourceFile } {
  const file = fileURLToPath(new URL("./commands.ts", import.meta.url));
  const built = ts.createProgram([file], { strict: true, noEmit: true, skipLibCheck: true, types: [], lib: ["lib.es2022.d.ts"] });
  // Types that do not resolve would read as `any` and hide every key.
  const errors = ts.getPreEmitDiagnostics(built).map((d) => ts.flattenDiagnosticMessageText(d.messageText, "\n"));
  if (errors.length > 0) throw new Error(errors.join("\n"));
  return { checker: built.getTypeChecker(), source: built.getSourceFile(file)! };
}

function mapOf(source: ts.SourceFile, name: string): ts.InterfaceDeclaration {
  const map = source.statements.find((s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === name);
  if (!map) throw new Error(`commands.ts declares no \`${name}\` map`);
  return map;
}

// How deep a read type is followed into records.
const DEPTH = 8;

// Each command of the `Commands` map with the keys of its argument object
// and, two levels down, of the records (or lists of records) they hold, what
// it reads of the answer and, where the entry has a third type, of the
// answers by value.
function clientCommands(checker: ts.TypeChecker, source: ts.SourceFile): Map<string, ClientCommand> {
  const map = mapOf(source, "Commands");
  const out = new Map<string, ClientCommand>();
  for (const command of checker.getPropertiesOfType(checker.getTypeAtLocation(map.name))) {
    const pair = checker.getTypeOfSymbolAtLocation(command, map) as ts.TypeReference;
    const [args, answer, cases] = checker.getTypeArguments(pair);
    const read: ClientCommand = { params: keysOf(checker, args, map, 2), answer: valueOf(checker, answer, map, DEPTH) };
    if (cases) read.cases = valueOf(checker, cases, map, DEPTH);
    out.set(command.name, read);
  }
  return out;
}

// Each event of the `Events` map with what the page reads of its payload.
function clientEvents(checker: ts.TypeChecker, source: ts.SourceFile): Map<string, ClientValue> {
  const map = mapOf(source, "Events");
  const out = new Map<string, ClientValue>();
  for (const event of checker.getPropertiesOfType(checker.getTypeAtLocation(map.name))) {
    out.set(event.name, valueOf(checker, checker.getTypeOfSymbolAtLocation(event, map), map, DEPTH));
  }
  return out;
}

// An error the page tells apart by how its text begins.
interface NativeError {
  code: string;
  prefix: string;
  joins?: string;
}

// The native list gathered by code, in the shape of the page's table.
function errorTable(errors: NativeError[]): Record<string, { prefixes: string[]; joins?: string }> {
  const table: Record<string, { prefixes: string[]; joins?: string }> = {};
  for (const { code, prefix, joins } of errors) {
    const entry = (table[code] ??= { prefixes: [] });
    entry.prefixes.push(prefix);
    if (joins !== undefined) entry.joins = joins;
  }
  return table;
}

const described = JSON.parse(readFileSync(new URL("./native-commands.json", import.meta.url), "utf8")) as {
  commands: NativeCommand[];
  events: NativeEvent[];
  errors: NativeError[];
};
const native = described.commands;

describe("the client against the native declarations", () => {
  const { checker, source } = program();
  const client = clientCommands(checker, source);

  it("calls every command with the native names and keys and reads its answer as written", () => {
    expect(client.size).toBeGreaterThan(80);
    expect(mismatches(client, native)).toEqual([]);
  });

  it("covers every native command the page may call", () => {
    const missing = native.map((c) => c.name).filter((name) => !client.has(name));
    expect(missing.sort()).toEqual([...NOT_CALLED_BY_THE_PAGE].sort());
  });

  it("reads every event payload as written", () => {
    expect(eventMismatches(clientEvents(checker, source), described.events, NOT_YET_DECLARED_EVENTS)).toEqual([]);
  });

  it("finds a reason beside every open position", () => {
    const problems = [
      ...native.flatMap((c) => [...c.params.flatMap((p) => unexplainedOpenings(`${c.name}(${p.key})`, p)), ...unexplainedOpenings(`${c.name} answer`, c.answer)]),
      ...described.events.flatMap((e) => unexplainedOpenings(`${e.name} payload`, e.payload)),
    ];
    expect(problems).toEqual([]);
  });

  it("tells errors apart by the beginnings the native side declares, no more and no fewer", () => {
    expect(ERROR_CODES).toEqual(errorTable(described.errors));
  });
});

describe("the check of what the page sends", () => {
  it("tells each kind of drift in what the page sends", () => {
    const key = (k: string, optional = false, nullable = false, fields: ClientKey[] = []): ClientKey => ({ key: k, optional, nullable, fields });
    const field = (k: string, optional = false, nullable = false, fields?: NativeField[]): NativeField => ({ key: k, kind: "string", optional, nullable, fields });
    const declared: NativeCommand[] = [{ name: "rename_project", params: [field("request", false, false, [field("projectId"), field("name"), field("note", true, true)])], answer: { kind: "null", nullable: true } }];
    const sent = (params: ClientKey[]) => new Map([["rename_project", { params, answer: { kind: "unknown" as const, nullable: true } }]]);
    const cases: [string, ClientKey[], string[]][] = [
      ["agrees", [key("request", false, false, [key("projectId"), key("name")])], []],
      ["optional field left out, null allowed", [key("request", false, false, [key("projectId"), key("name"), key("note", true, true)])], []],
      [
        "misspelt field",
        [key("request", false, false, [key("projectID"), key("name")])],
        ["rename_project.request: `projectID` is not declared natively (native keys: projectId, name, note)", "rename_project.request: the native side requires `projectId`"],
      ],
      ["required field sent as optional", [key("request", false, false, [key("projectId", true), key("name")])], ["rename_project.request: the native side requires `projectId`"]],
      ["null the native side refuses", [key("request", false, false, [key("projectId"), key("name", false, true)])], ["rename_project.request: `name` may be sent as null, which the native side refuses"]],
      ["argument renamed", [key("req")], ["rename_project: `req` is not declared natively (native keys: request)", "rename_project: the native side requires `request`"]],
    ];
    for (const [, keys, expected] of cases) expect(mismatches(sent(keys), declared)).toEqual(expected);
    expect(mismatches(new Map([["rename_projects", { params: [], answer: { kind: "unknown", nullable: true } }]]), declared)).toEqual(["rename_projects: no such native command"]);
  });
});

// What the page reads, written as the checks below take it.
const text = (nullable = false): ClientValue => ({ kind: "string", nullable });
const read = (k: string, value: ClientValue, optional = false): ClientReadKey => ({ key: k, optional, value });
const object = (keys: ClientReadKey[], nullable = false): ClientValue => ({ kind: "object", nullable, keys });
const field = (k: string, kind = "string", optional = false, nullable = false): NativeField => ({ key: k, kind, optional, nullable });
const status: NativeValue = {
  kind: "record",
  nullable: false,
  record: "Status",
  fields: [field("phase"), field("error", "string", false, true), field("notes", "string[]", true), { ...field("inner", "record[]"), fields: [field("id", "u64")] }],
};
const agreeing = [
  read("phase", text()),
  read("error", text(true)),
  read("notes", { kind: "array", nullable: false, items: text() }, true),
  read("inner", { kind: "array", nullable: false, items: object([read("id", { kind: "number", nullable: false })]) }),
];
describe("the check of what the page reads", () => {
  it("tells each kind of drift in what the page reads", () => {
    const cases: [string, ClientValue, string[]][] = [
      ["agrees", object(agreeing), []],
      [
        "key renamed natively",
        object([read("stage", text()), ...agreeing.slice(1)]),
        ["s answer: `stage` is not written natively (native keys: phase, error, notes, inner)", "s answer: `phase` is written natively but missing from the page's type"],
      ],
      ["null not expected", object([agreeing[0], read("error", text()), ...agreeing.slice(2)]), ["s answer.error: may be null, which the page's type does not allow"]],
      [
        "left out, read as always there",
        object([...agreeing.slice(0, 2), read("notes", { kind: "array", nullable: false, items: text() }), agreeing[3]]),
        ["s answer: `notes` may be left out, which the page's type does not allow"],
      ],
      [
        "retyped",
        object([...agreeing.slice(0, 3), read("inner", { kind: "array", nullable: false, items: object([read("id", text())]) })]),
        ["s answer.inner[].id: the native side writes u64, the page's type reads string"],
      ],
      ["list read as one", object([...agreeing.slice(0, 2), read("notes", text(), true), agreeing[3]]), ["s answer.notes: the native side writes string[], the page's type reads string"]],
      ["the page does not look", { kind: "unknown", nullable: true }, []],
    ];
    for (const [, answer, expected] of cases) expect(mismatches(new Map([["s", { params: [], answer }]]), [{ name: "s", params: [], answer: status }])).toEqual(expected);
  });

  it("lets the page read more keys of an open record, never fewer, and asks a reason of every opening", () => {
    const open = { ...status, open: "the host adds keys of its own" };
    const extra = object([...agreeing, read("gate", text(), true)]);
    expect(mismatches(new Map([["s", { params: [], answer: extra }]]), [{ name: "s", params: [], answer: open }])).toEqual([]);
    expect(mismatches(new Map([["s", { params: [], answer: extra }]]), [{ name: "s", params: [], answer: status }])).toEqual([
      "s answer: `gate` is not written natively (native keys: phase, error, notes, inner)",
    ]);
    expect(mismatches(new Map([["s", { params: [], answer: object(agreeing.slice(1)) }]]), [{ name: "s", params: [], answer: open }])).toEqual([
      "s answer: `phase` is written natively but missing from the page's type",
    ]);
    expect(unexplainedOpenings("x", { kind: "record", nullable: false, fields: [field("doc", "json"), { ...field("why", "json"), open: "passed through" }] })).toEqual([
      "x.doc: any JSON value, with no reason given",
    ]);
  });

  it("tells drift in the events' payloads", () => {
    const events: NativeEvent[] = [
      { name: "e://x", payload: { kind: "u32", nullable: false } },
      { name: "e://y", payload: { kind: "null", nullable: true } },
    ];
    expect(eventMismatches(new Map([["e://x", text()]]), events, [])).toEqual(["e://x payload: the native side writes u32, the page's type reads string", "e://y: emitted natively, not typed by the page"]);
    expect(eventMismatches(new Map([["e://z", text()]]), [], ["e://z"])).toEqual([]);
    expect(eventMismatches(new Map([["e://y", { kind: "null", nullable: true }]]), events.slice(1), ["e://y"])).toEqual(["e://y: declared natively now, take it off NOT_YET_DECLARED_EVENTS"]);
  });

  it("reads an answer of several shapes case by case", () => {
    const shaped: NativeValue = {
      kind: "one_of",
      nullable: true,
      by: "action",
      cases: [
        { when: "stage", answer: { kind: "null", nullable: true } },
        { when: "commit", answer: { kind: "record", nullable: false, record: "C", fields: [{ key: "sha", kind: "string", optional: false, nullable: false }] } },
      ],
    };
    const byAction = (keys: ClientReadKey[]): ClientCommand => ({ params: [], answer: { kind: "mixed", nullable: true }, cases: object(keys) });
    const shapes: [string, ClientCommand, string[]][] = [
      ["agrees", byAction([read("stage", { kind: "null", nullable: true }), read("commit", object([read("sha", text())]))]), []],
      ["no map", { params: [], answer: { kind: "mixed", nullable: true } }, ["s answer: one shape per `action`, which the page's type gives no map of answers for"]],
      [
        "a case renamed",
        byAction([read("stage", { kind: "null", nullable: true }), read("comit", object([read("sha", text())]))]),
        ['s answer: the page\'s map has no answer for action "commit"', 's answer: action "comit" is not a native case'],
      ],
      [
        "a key renamed in a case",
        byAction([read("stage", { kind: "null", nullable: true }), read("commit", object([read("hash", text())]))]),
        ['s answer (action "commit"): `hash` is not written natively (native keys: sha)', 's answer (action "commit"): `sha` is written natively but missing from the page\'s type'],
      ],
    ];
    for (const [, command, expected] of shapes) expect(mismatches(new Map([["s", command]]), [{ name: "s", params: [], answer: shaped }])).toEqual(expected);
  });
});
