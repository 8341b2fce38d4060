// @ts-check
// Page assembly: placeholders filled once or everywhere in one pass, and
// nothing inlined can close its script element.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";

import { assemblePage, escapeHtml, inlineCode, inlineModel, PLACEHOLDERS } from "./page.mjs";

const engine = mkdtempSync(path.join(tmpdir(), "vexil-page-"));
after(() => rmSync(engine, { recursive: true, force: true }));
const assets = path.join(engine, "assets");
mkdirSync(path.join(assets, "ui"), { recursive: true });
mkdirSync(path.join(assets, "vendor", "fonts"), { recursive: true });
const P = PLACEHOLDERS;
writeFileSync(path.join(assets, "viewer.html"),
  "<title>" + P.title + "</title><h1>" + P.title + "</h1><img src=\"" + P.logo + "\"><link href=\"" + P.favicon + "\">" +
  "<style>" + P.fonts + "</style><script>" + P.query + "</script><script>" + P.layout + "</script>" +
  "<script>window.VEXIL = " + P.model + ";</script><script>" + P.ui + "</script><script>" + P.model + "</script>");
writeFileSync(path.join(assets, "graph-query.js"), "var q = '</script><b>'; /*@@VEXIL_UI@@*/");
writeFileSync(path.join(assets, "vendor", "elk.bundled.js"), "var elk = '</SCRIPT>';");
for (const f of ["inter-latin", "inter-latin-ext", "jetbrains-mono-latin", "jetbrains-mono-latin-ext"]) writeFileSync(path.join(assets, "vendor", "fonts", f + "-wght-normal.woff2"), "wOF2");
writeFileSync(path.join(assets, "ui", "20-b.js"), "b();");
writeFileSync(path.join(assets, "ui", "05-a.js"), "a('</script>');");
writeFileSync(path.join(assets, "logo.svg"), "<svg/>");
writeFileSync(path.join(assets, "favicon.svg"), "<svg id='f'/>");

test("five placeholders once, three everywhere, nothing inlined read as a placeholder", () => {
  const html = assemblePage({ engineDir: engine, model: { d: "</script><script>alert(1)</script>\u2028x" }, projectName: "A & <B>" });
  assert.equal(html.split("Orvix · A &amp; &lt;B&gt;").length - 1, 2);
  assert.ok(html.includes("<script>/*@@VEXIL_MODEL@@*/</script>"), "the second model placeholder stays");
  assert.ok(html.includes("/*@@VEXIL_UI@@*/"), "a placeholder inside inlined code is not replaced");
  assert.ok(html.includes("/* ui/05-a.js */\na('<\\/script>');\n/* ui/20-b.js */\nb();"));
  assert.ok(html.includes("var elk = '<\\/SCRIPT>';"));
  assert.equal((html.match(/@font-face/g) ?? []).length, 4);
  assert.ok(html.includes('font-family:"JetBrains Mono"') && html.includes("font-weight:100 900") && html.includes("data:font/woff2;base64,d09GMg=="));
  assert.ok(html.includes("data:image/svg+xml;base64," + Buffer.from("<svg/>").toString("base64")));
  const model = /window\.VEXIL = (.*?);<\/script>/s.exec(html)?.[1] ?? "";
  assert.equal(/<\/script/i.test(model), false);
  assert.deepEqual(JSON.parse(model), { d: "</script><script>alert(1)</script>\u2028x" });
});

test("escaping helpers", () => {
  assert.equal(inlineCode("a</script>b</Script"), "a<\\/script>b<\\/Script");
  assert.equal(inlineModel({ a: "\u2028\u2029<!--" }), '{"a":"\\u2028\\u2029<\\u0021--"}');
  assert.equal(escapeHtml("<a href=\"x\">'&"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;");
});
