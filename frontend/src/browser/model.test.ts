import { describe, expect, it } from "vitest";
import { addressOf, mcpServerRequest, nodeNotice, pagePoint, screenshotSource } from "./model";

describe("the address bar", () => {
  const cases: [string, string | null][] = [
    ["  ", null],
    ["example.com", "https://example.com"],
    ["localhost:3000/x", "https://localhost:3000/x"],
    ["http://127.0.0.1:5173/", "http://127.0.0.1:5173/"],
    ["HTTPS://Example.com", "HTTPS://Example.com"],
    ["file:///etc/passwd", "file:///etc/passwd"],
    ["about:blank", "about:blank"],
  ];
  for (const [typed, sent] of cases) it(JSON.stringify(typed), () => expect(addressOf(typed)).toBe(sent));
});

describe("a click on the screenshot", () => {
  const shown = { width: 640, height: 400 };
  const cases: [number, number, { x: number; y: number } | null][] = [
    [0, 0, { x: 0, y: 0 }],
    [320, 200, { x: 640, y: 400 }],
    [640, 400, { x: 1280, y: 800 }],
    [700, -5, { x: 1280, y: 0 }],
    [100.4, 33.3, { x: 201, y: 67 }],
    [Number.NaN, 1, null],
  ];
  for (const [x, y, point] of cases) it(`${x},${y}`, () => expect(pagePoint(x, y, shown)).toEqual(point));
  it("needs a shown size", () => expect(pagePoint(1, 1, { width: 0, height: 400 })).toBeNull());
});

describe("the agent's MCP entry and the screenshot", () => {
  it("uses the command line the native side answered", () => {
    const request = mcpServerRequest({ mcpCommand: "/usr/bin/node", mcpArgs: ["/s/browserMcp.mjs", "--runtime", "/r.json"] }, "/p", null);
    expect(request).toMatchObject({ scope: "project", projectPath: "/p", name: "tarvo-browser", transport: "stdio", command: "/usr/bin/node" });
    expect(request.args).toEqual(["/s/browserMcp.mjs", "--runtime", "/r.json"]);
  });
  it("shows a screenshot only of a running page", () => {
    const base = { mcpCommand: "n", mcpArgs: [] };
    expect(screenshotSource({ ...base, running: true, screenshot: "AAA" })).toBe("data:image/jpeg;base64,AAA");
    expect(screenshotSource({ ...base, running: false })).toBeNull();
    expect(screenshotSource(null)).toBeNull();
  });
});

describe("Node.js before the first try", () => {
  it.each([
    [null, null],
    [{ nodeAvailable: true, nodeVersion: "v22.3.1" }, null],
    [{ nodeAvailable: true, nodeVersion: "v24.0.0" }, null],
    [{ nodeAvailable: true, nodeVersion: "v20.20.2" }, "o encontrado no PATH é o v20.20.2"],
    [{ nodeAvailable: false, nodeVersion: null }, "nenhum Node.js recente foi encontrado no PATH"],
  ])("%j", (node, said) => {
    const notice = nodeNotice(node);
    if (said === null) expect(notice).toBeNull();
    else expect(notice).toContain(said);
  });
});
