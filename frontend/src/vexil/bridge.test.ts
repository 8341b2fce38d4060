import { describe, expect, it } from "vitest";
import { actionFor, embeddedUrl, readMapMessage, staleMessage } from "./bridge";

const msg = (fields: Record<string, unknown>) => ({ source: "orvix", version: 1, ...fields });

describe("readMapMessage", () => {
  const table: [string, unknown, unknown][] = [
    ["open-file without a line opens at line 1", msg({ type: "open-file", path: "src/a.ts" }), { type: "open-file", path: "src/a.ts", line: 1 }],
    ["open-file with a line", msg({ type: "open-file", path: "src/a.ts", line: 12 }), { type: "open-file", path: "src/a.ts", line: 12 }],
    ["a line of 1 is never sent", msg({ type: "open-file", path: "src/a.ts", line: 1 }), null],
    ["a path that climbs out", msg({ type: "open-file", path: "../etc/passwd" }), null],
    ["an absolute path", msg({ type: "open-file", path: "/etc/passwd" }), null],
    ["ask-agent", msg({ type: "ask-agent", prompt: "Explique." }), { type: "ask-agent", prompt: "Explique." }],
    ["an empty prompt", msg({ type: "ask-agent", prompt: " " }), null],
    ["a prompt too long", msg({ type: "ask-agent", prompt: "x".repeat(20_001) }), null],
    ["fix", msg({ type: "fix", title: "Login", prompt: "Corrija." }), { type: "fix", title: "Login", prompt: "Corrija." }],
    ["build without a title", msg({ type: "build", prompt: "Construa." }), null],
    ["update", msg({ type: "update" }), { type: "update" }],
    ["an extra field", msg({ type: "update", run: "rm -rf /" }), null],
    ["another source", { source: "tarvo", version: 1, type: "update" }, null],
    ["another version", { source: "orvix", version: 2, type: "update" }, null],
    ["an unknown type", msg({ type: "run", command: "ls" }), null],
    ["not an object", "update", null],
  ];
  it.each(table)("%s", (_name, data, expected) => {
    expect(readMapMessage(data)).toEqual(expected);
  });
});

describe("actionFor", () => {
  it("asks before each effect: the editor, the chat prompt or a generation", () => {
    expect(actionFor({ type: "open-file", path: "a.ts", line: 3 })).toMatchObject({ kind: "open-editor", path: "a.ts", line: 3, question: expect.stringContaining("a.ts na linha 3") });
    expect(actionFor({ type: "ask-agent", prompt: "P" })).toMatchObject({ kind: "fill-prompt", text: "P" });
    expect(actionFor({ type: "build", title: "T", prompt: "P" })).toMatchObject({ kind: "fill-prompt", text: "P", question: expect.stringContaining('"T"') });
    expect(actionFor({ type: "update" }).kind).toBe("offer-generation");
  });
});

describe("staleMessage and embeddedUrl", () => {
  it("reports the status's counts, zero and zero when nothing is stale", () => {
    expect(staleMessage({ changedFiles: 3, commits: 1 })).toEqual({ source: "tarvo", type: "stale", changedFiles: 3, commits: 1 });
    expect(staleMessage(null)).toEqual({ source: "tarvo", type: "stale", changedFiles: 0, commits: 0 });
  });
  it("marks the page's address as embedded", () => {
    expect(embeddedUrl("http://127.0.0.1:4378/")).toBe("http://127.0.0.1:4378/?embed=tarvo");
    expect(embeddedUrl("file:///p/.tarvo/orvix/index.html#n:api")).toBe("file:///p/.tarvo/orvix/index.html?embed=tarvo#n:api");
  });
});
