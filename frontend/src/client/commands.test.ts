// The client's command maps (commands.ts) against the native declarations
// (native-commands.json, written by `tarvo-invoke --describe` and compared
// with the binary by a native test): every command the page calls exists,
// and its argument keys and record fields are the native ones.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

interface NativeField {
  key: string;
  kind: string;
  optional: boolean;
  nullable: boolean;
  fields?: NativeField[];
}

interface NativeCommand {
  name: string;
  params: NativeField[];
}

// What the client's type says of one key.
interface ClientKey {
  key: string;
  optional: boolean;
  nullable: boolean;
  fields: ClientKey[];
}

// Declared natively, not called by the page (yet): a new native command
// needs a client or a line here.
const NOT_CALLED_BY_THE_PAGE = ["find_vund_session_runtime", "get_macos_permissions", "macos_permission_action", "save_client_space_memberships"];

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

// The shell's own functions ("plugin:…") are not registry commands.
export function mismatches(client: Map<string, ClientKey[]>, native: NativeCommand[]): string[] {
  const problems: string[] = [];
  for (const [name, keys] of client) {
    if (name.startsWith("plugin:")) continue;
    const declared = native.find((c) => c.name === name);
    if (!declared) {
      problems.push(`${name}: no such native command`);
      continue;
    }
    problems.push(...keyMismatches(name, keys, declared.params));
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

// Each command of the `Commands` map with the keys of its argument object
// and, two levels down, of the records (or lists of records) they hold.
function clientCommands(): Map<string, ClientKey[]> {
  const file = fileURLToPath(new URL("./commands.ts", import.meta.url));
  const program = ts.createProgram([file], { strict: true, noEmit: true, skipLibCheck: true, types: [], lib: ["lib.es2022.d.ts"] });
  // Types that do not resolve would read as `any` and hide every key.
  const errors = ts.getPreEmitDiagnostics(program).map((d) => ts.flattenDiagnosticMessageText(d.messageText, "\n"));
  if (errors.length > 0) throw new Error(errors.join("\n"));
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(file)!;
  const map = source.statements.find((s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === "Commands");
  if (!map) throw new Error("commands.ts declares no `Commands` map");
  const out = new Map<string, ClientKey[]>();
  for (const command of checker.getPropertiesOfType(checker.getTypeAtLocation(map.name))) {
    const pair = checker.getTypeOfSymbolAtLocation(command, map) as ts.TypeReference;
    const [args] = checker.getTypeArguments(pair);
    out.set(command.name, keysOf(checker, args, map, 2));
  }
  return out;
}

const native = (JSON.parse(readFileSync(new URL("./native-commands.json", import.meta.url), "utf8")) as { commands: NativeCommand[] }).commands;

describe("the client against the native declarations", () => {
  const client = clientCommands();

  it("calls every command with the native names and keys", () => {
    expect(client.size).toBeGreaterThan(80);
    expect(mismatches(client, native)).toEqual([]);
  });

  it("covers every native command the page may call", () => {
    const missing = native.map((c) => c.name).filter((name) => !client.has(name));
    expect(missing.sort()).toEqual([...NOT_CALLED_BY_THE_PAGE].sort());
  });

  it("tells each kind of drift", () => {
    const key = (k: string, optional = false, nullable = false, fields: ClientKey[] = []): ClientKey => ({ key: k, optional, nullable, fields });
    const field = (k: string, optional = false, nullable = false, fields?: NativeField[]): NativeField => ({ key: k, kind: "string", optional, nullable, fields });
    const declared: NativeCommand[] = [{ name: "rename_project", params: [field("request", false, false, [field("projectId"), field("name"), field("note", true, true)])] }];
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
    for (const [, keys, expected] of cases) expect(mismatches(new Map([["rename_project", keys]]), declared)).toEqual(expected);
    expect(mismatches(new Map([["rename_projects", []]]), declared)).toEqual(["rename_projects: no such native command"]);
  });
});
