// @ts-check
// Extraction per language: comment blanking, doc cleaning, literal
// normalisation, imports, symbols, routes, mounts, calls and the extras.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { lineStarts, matchesOnMarkedLines } from "./common.mjs";
import { blankComments, cleanDoc, declarationDoc, extract, fileDoc, holdsBlankSlash, isLocalHost, isReservedHost, normaliseLiteral, quotedLines, trailingInterpolation, withoutStrings } from "./extract.mjs";

const pick = (/** @type {any[]} */ list, /** @type {string[]} */ keys) =>
  list.map((o) => Object.fromEntries(keys.filter((k) => o[k] !== undefined).map((k) => [k, o[k]])));

describe("comment blanking", () => {
  test("comments become spaces, lines and strings stay", () => {
    const src = 'const a = "/* not a comment */"; // note\n/* one\n two */ const b = `x // y`;\nconst re = /\\/*x/; const c = 1; // z';
    const out = blankComments(src, "javascript");
    assert.equal(out.length, src.length);
    assert.equal(out.split("\n").length, src.split("\n").length);
    assert.ok(out.includes('"/* not a comment */"'));
    assert.ok(out.includes("`x // y`"));
    assert.ok(!out.includes("note") && !out.includes("one") && !out.includes("// z"));
    assert.ok(out.includes("const c = 1;"));
  });
  test("nested templates do not end the outer one", () => {
    const src = "const u = `a${b ? `/c` : '/d'}e`; // gone";
    assert.ok(!blankComments(src, "typescript").includes("gone"));
  });
  test("Python keeps docstrings and blanks # comments; hash languages need a space before #", () => {
    assert.equal(blankComments('x = "#1"  # note\n"""doc"""', "python"), 'x = "#1"        \n"""doc"""');
    assert.equal(blankComments("url: http://a#frag # note", "yaml"), "url: http://a#frag       ");
  });
});

describe("comment blanking as bytes", () => {
  const long = "x".repeat(2100);
  const sources = [
    ["c", "/* " + long + "\r\n more */ int a = '{'; // tail\n#define B \"/* no */\" {}\n"],
    ["go", "// " + long + "\nvar s = `raw /* not */ ` + \"x\" // c\n/* a\n\n b */ func f() {}\n"],
    ["php", "<?php # " + long + "\n$a = \"#x\"; /* y */ # z\n"],
    ["typescript", "/** " + long + " */\nconst t = `a${ { b: '//' } }c`; // d\nconst r = /\\/*x/; /* e\r\n f */\n"],
    ["vue", "<!-- " + long + " -->\n<script>const a = `x`; // y</script>\n"],
    ["python", "# " + long + "\nx = '#' # c\n\"\"\"doc\"\"\"\n"],
    ["sql", "-- " + long + "\nselect '--' /* x\n y */ from t;\n"],
    ["java", "/* é " + long + " */ String s = \"ü\"; // ß\n"],
  ];
  for (const [lang, src] of sources) {
    test(lang, () => assert.equal(blankComments(src, lang, true), blankComments(src, lang, false)));
  }
});

describe("doc cleaning", () => {
  const cases = [
    ["/**\n * Lists every order of the signed-in customer.\n * @param req the request\n */", "Lists every order of the signed-in customer."],
    ["// Short", undefined],
    ["// Copyright 2024 Someone. All rights reserved.", undefined],
    ["# eslint-disable-next-line", undefined],
    ["/* Orders. Keeps the list of the orders of a shop in one place. */", "Orders. Keeps the list of the orders of a shop in one place."],
    ["// First paragraph only here.\n//\n// Second paragraph.", "First paragraph only here."],
  ];
  for (const [raw, want] of cases) test(JSON.stringify(raw).slice(0, 50), () => assert.equal(cleanDoc(/** @type {string} */ (raw)), want));
  test("long texts are cut at a word before 217 characters", () => {
    const long = "word ".repeat(80).trim();
    const out = /** @type {string} */ (cleanDoc("// " + long));
    assert.ok(out.endsWith("…") && out.length <= 218 && !out.includes("wor…"));
  });
});

describe("literal normalisation", () => {
  const cases = [
    ["/api/orders?page=1#top", { path: "/api/orders" }],
    ["${API}/api/orders/${id}", { path: "/api/orders/${id}" }],
    ["/api/orders${query}", { path: "/api/orders" }],
    ["https://api.stripe.com/v1/charges", { host: "api.stripe.com" }],
    ["https://API.Example.com/v1/x", null],
    ["https://shop.test/orders", null],
    ["http://backend/orders", null],
    ["http://localhost:8000/api/orders", { path: "/api/orders" }],
    ["https://us-central1-demo.cloudfunctions.net/createOrder", { path: "/createOrder" }],
    ["/static/logo.png", null],
    ["/a/1", null],
    ["application/json", null],
    ["./relative/file", null],
    ["mailto:someone", null],
  ];
  for (const [raw, want] of cases) test(String(raw), () => assert.deepEqual(normaliseLiteral(/** @type {string} */ (raw)), want));
});

/** A small seeded generator, so that the drawn texts are the same in every run. */
function seeded(/** @type {number} */ seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Texts drawn from pieces that the hand-written steps must read as the patterns they replace do. */
function drawn(/** @type {string[]} */ pieces, /** @type {number} */ count, /** @type {number} */ longest, seed = 7) {
  const next = seeded(seed);
  /** @type {string[]} */
  const out = [];
  for (let k = 0; k < count; k++) {
    let text = "";
    for (let n = Math.floor(next() * longest); n > 0; n--) text += pieces[Math.floor(next() * pieces.length)];
    out.push(text);
  }
  return out;
}

describe("hand-written steps read as the patterns they replace", () => {
  const oldWithoutStrings = (/** @type {string} */ l) => {
    const quoted = l.includes('"') || l.includes("'") ? l.replace(/(["'])(?:\\.|(?!\1)[^\\])*\1/g, '""') : l;
    return quoted.includes("`") ? quoted.replace(/`(?:\\.|[^`\\$]|\$(?!\{))*/g, "`") : quoted;
  };
  const tricky = [
    "", "plain", '"', "'", "`", '""', "''", '"a\\"b"', "'it\\'s' + x", '"unclosed', "'a' \"b\" `c`", "`a${b}c`", "`a$b`", "`x\\`y`",
    "fetch(`/api/${id}`, { method: 'POST' })", '"a\\', '"a\\\r"', "'\u2028'", '"é😀" + `é${"😀"}`', '"a\r\nb"', "x = 'a' // 'b",
    "`" + "a".repeat(600) + "${x}", '"' + '\\"'.repeat(300) + '"',
  ];
  const pieces = ['"', "'", "`", "\\", "$", "{", "}", "a", " ", "\r", "\u2028", "é", "😀", "/", "\t"];
  const lines = [...tricky, ...drawn(pieces, 3000, 14)];
  test("a line's literals removed", () => {
    for (const l of lines) assert.equal(withoutStrings(l), oldWithoutStrings(l), JSON.stringify(l));
  });

  const oldTrailing = (/** @type {string} */ s) => {
    for (let prev = ""; prev !== s && s.endsWith("}"); ) {
      prev = s;
      s = s.replace(/([^/])\$\{[^{}]*\}$/, "$1");
    }
    return s;
  };
  const newTrailing = (/** @type {string} */ s) => {
    for (let cut = trailingInterpolation(s); cut >= 0; cut = trailingInterpolation(s)) s = s.slice(0, cut);
    return s;
  };
  test("trailing interpolations cut", () => {
    const cases = ["/a/${b}", "/a${b}", "${b}", "a${b}${c}", "a${${b}", "a${b{c}", "/a/${b}x}", "x/${}", "x${}", "}", "$}", "a${b}}", "/${a}${b}"];
    for (const s of [...cases, ...drawn(["$", "{", "}", "/", "a", "${x}", "é"], 3000, 10, 11)]) assert.equal(newTrailing(s), oldTrailing(s), JSON.stringify(s));
  });

  const STATIC_FILE = /\.(?:png|jpe?g|gif|svg|ico|webp|avif|bmp|css|js|mjs|map|woff2?|ttf|otf|eot|mp3|mp4|wav|webm|mov|pdf|zip|gz|html?|txt|xml|json|md|csv)$/i;
  const URL_CHARS = /^[A-Za-z0-9\-._~!$&'()*+,;=:@%\/\[\]{}<>]*$/;
  /** The regular-expression form that normaliseLiteral was written in first. @param {string} raw */
  const oldNormalise = (raw) => {
    let s = raw.trim();
    if (!s || s.length > 400 || /\s/.test(s)) return null;
    if (s.includes("%")) s = s.replace(/%[sdvq]/g, "${x}");
    const cf = /^https?:\/\/[^/?#]*\.cloudfunctions\.net(\/[^?#]*)?/i.exec(s);
    if (cf) s = cf[1] ?? "/";
    else {
      const abs = /^(?:(?:https?|wss?):)?\/\/([^/?#]*)(.*)$/i.exec(s);
      if (abs) {
        const host = abs[1].slice(abs[1].lastIndexOf("@") + 1);
        if (!host) return null;
        if (!host.includes("${") && !isLocalHost(host)) {
          if (isReservedHost(host)) return null;
          return { host: host.toLowerCase().replace(/:\d+$/, "") };
        }
        s = abs[2] || "/";
      } else if (/^[a-z][a-z0-9+.-]*:/i.test(s)) return null;
    }
    if (s.startsWith("${")) s = s.replace(/^(?:\$\{[^{}]*\})+/, "");
    const q = s.search(/[?#]/);
    if (q >= 0) s = s.slice(0, q);
    s = oldTrailing(s);
    if (!s.startsWith("/")) return null;
    const bare = s.includes("${") ? s.replace(/\$\{[^{}]*\}/g, "") : s;
    if (!URL_CHARS.test(bare) || STATIC_FILE.test(bare) || !/[A-Za-z]{2}/.test(bare)) return null;
    return { path: s.includes("//") ? s.replace(/\/{2,}/g, "/") : s };
  };
  test("literals read as URLs", () => {
    const cases = ["HTTPS://Api.Shop.io/x", "Https://a.cloudfunctions.NET/f?x", "WSS://h.io/s", "Ws://localhost/a/b", "//cdn.io/x", "//${host}/api/x",
      "hTtP://127.0.0.1:9/api/x#y", "h/api", "w", "/api/x?#", "/api/#x?y", "/api/%s/items", "/api/${a}/${b}", "/api//x//y", "wx:/a", "/é/ab"];
    const pieces = ["h", "H", "t", "p", "s", "w", "W", ":", "/", "//", "?", "#", "${x}", "${", "}", "%s", "api", "é", ".", "@", "cloudfunctions.net", "localhost", "8080"];
    for (const s of [...cases, ...drawn(pieces, 4000, 9, 13)]) assert.deepEqual(normaliseLiteral(s), oldNormalise(s), JSON.stringify(s));
  });

  const texts = ["", " ", "/", " /", "/ ", "a /b", "a/ b", "a\n/", "a\n /", "\t/", "  \n  ", "'\n\"\n`", "a'b\nc", "x\n\ny\"", "\n`", "é /😀\n'",
    "\r\n\"\r\n", "\u2028'\u2029", ...drawn([" ", "/", "\n", "a", "'", '"', "`", "\r", "é", "\t"], 3000, 16, 5)];
  test("a text holding a blank before a slash", () => {
    for (const t of texts) assert.equal(holdsBlankSlash(t), t.includes(" /"), JSON.stringify(t));
  });
  test("the lines holding a quote, a double quote or a backtick", () => {
    for (const t of texts) {
      const marked = [...quotedLines(t, lineStarts(t))].map(Boolean);
      assert.deepEqual(marked, t.split("\n").map((l) => l.includes('"') || l.includes("'") || l.includes("`")), JSON.stringify(t));
    }
  });
  test("Python router declarations read on the lines naming a router class", () => {
    const re = /^[ \t]*([A-Za-z_]\w*)[ \t]*(?::[^=\n]*)?=[ \t]*(?:[\w.]+\.)?(Blueprint|APIRouter|Router|FastAPI|Flask|Sanic|Quart|APIBlueprint|NinjaAPI)[ \t]*\(/gm;
    const marker = /Blueprint|Router|FastAPI|Flask|Sanic|Quart|NinjaAPI/g;
    const found = (/** @type {Iterable<RegExpExecArray>} */ ms) => [...ms].map((m) => [m.index, m[0], m[1], m[2]]);
    const whole = (/** @type {string} */ t) => {
      re.lastIndex = 0;
      return [...t.matchAll(re)];
    };
    const cases = ["app = Flask(__name__)", "  bp: Blueprint = flask.Blueprint('x', y)\nr = APIRouter()", "x = 1\rapi = NinjaAPI()", "a = Router(\rb = Sanic(",
      "a\u2028b = Quart(", "api = fastapi.FastAPI()  # FastAPI", "é = Flask()", "_x=APIBlueprint (", "x = Routerx(", "\n\n  q = Quart\t(\n"];
    const pieces = ["app", " = ", "Flask", "Router", "APIRouter", "(", "\n", "\r", " ", "\t", ":", "x.", "=", "é", "\u2028"];
    for (const t of [...cases, ...drawn(pieces, 3000, 10, 7)]) assert.deepEqual(found(matchesOnMarkedLines(re, t, marker)), found(whole(t)), JSON.stringify(t));
  });

  test("a one-line Python docstring read as its line alone was", () => {
    const docs = ['"""Reads one thing from the store."""', "r'''Reads one thing from the store.'''  ", 'U"""Reads one thing."""  # note', '""""""',
      '"""  Spaced   out   words in a docstring here.   """\r', '"""Ends with "quote"."""', "'''Uses \"\"\" inside it, at length.'''",
      '"""é😀 unicode docstring text here."""', '"""' + "long words ".repeat(40) + '"""', '"""Copyright 2020 someone, all rights."""', '"""Args:"""',
      '"""Line one."""  """Two."""', "\t'''Tabbed docstring line here.'''"];
    const headers = ["def f(x):", "async def f(x):  # a comment", "def f(x: int) -> str:", "def f(\n    x,\n):", "class A(B):  # base", "def f(x): pass  # one line"];
    for (const header of headers) {
      for (const doc of docs) {
        const lines = (header + "\n    " + doc + "\n    return x\n").split("\n");
        const at = lines.findIndex((l) => /^\s*[rRuU]?("""|''')/.test(l));
        const opening = /** @type {RegExpExecArray} */ (/^\s*[rRuU]?("""|''')/.exec(lines[at]));
        const got = declarationDoc(lines, 0, "python");
        if (header.includes("pass")) assert.equal(got, undefined, header + " " + doc);
        // Before, the docstring's lines were cut again and read as a file's leading comment.
        else if (lines[at].slice(opening[0].length).includes(opening[1])) assert.equal(got, fileDoc(lines[at].trim(), "python"), header + " " + doc);
      }
    }
  });
});

describe("JavaScript family", () => {
  test("imports, re-exports, require bindings and dynamic imports", () => {
    const x = extract(
      'import React, { useState as useS } from "react";\nimport * as api from "./api";\nimport "./side.css";\nexport { a as b } from "./lib";\n' +
        'const { join } = require("node:path");\nconst orders = require("./orders").router;\nconst Page = () => import("./Page");\n',
      "typescript", "src/a.ts");
    assert.deepEqual(pick(x.imports, ["spec", "names", "bind", "dynamic"]), [
      { spec: "react", names: ["useState", "default"], bind: { useS: "useState", React: "default" } },
      { spec: "./api", names: ["*"], bind: { api: "*" } },
      { spec: "./side.css", names: [], bind: {} },
      { spec: "./lib", names: ["a"], bind: {} },
      { spec: "node:path", names: ["join"], bind: { join: "join" } },
      { spec: "./orders", names: ["router"], bind: { orders: "router" } },
      { spec: "./Page", names: [], bind: {}, dynamic: true },
    ]);
    assert.deepEqual(x.reexports, [{ spec: "./lib", from: "a", as: "b", line: 4 }]);
  });

  test("exported symbols with their kinds, default exports and their docs", () => {
    const x = extract(
      "/** Adds two numbers together for the cart. */\nexport function add(a, b) {}\nexport const total = (x) => x;\nexport class Cart {}\n" +
        "export interface Item {}\nexport type Id = string;\nexport enum Color { Red }\nconst hidden = 1;\nexport default Cart;\nmodule.exports.extra = 1;\n",
      "typescript", "src/cart.ts");
    assert.deepEqual(pick(x.symbols, ["name", "kind", "line", "default", "doc"]), [
      { name: "add", kind: "function", line: 2, doc: "Adds two numbers together for the cart." },
      { name: "total", kind: "function", line: 3 },
      { name: "Cart", kind: "class", line: 4, default: true },
      { name: "Item", kind: "interface", line: 5 },
      { name: "Id", kind: "type", line: 6 },
      { name: "Color", kind: "enum", line: 7 },
      { name: "extra", kind: "const", line: 10 },
    ]);
  });

  test("routes with middleware and handlers, chained routes and mounts", () => {
    const x = extract(
      'const express = require("express");\nconst orders = require("./orders");\nconst app = express();\nconst router = express.Router();\n' +
        'router.get("/orders/:id", requireAuth, getOrder);\nrouter.route("/items").get(listItems).post(addItem);\n' +
        'app.use("/api", limiter, router);\napp.use("/v2", require("./v2"));\napp.use(orders);\napp.use(cors());\napi.get("/not-a-route");\n',
      "javascript", "server/app.js");
    assert.deepEqual(pick(x.routes, ["method", "path", "router", "handler", "mw"]), [
      { method: "GET", path: "/orders/:id", router: "router", handler: "getOrder", mw: ["requireAuth"] },
      { method: "GET", path: "/items", router: "router", handler: "listItems" },
      { method: "POST", path: "/items", router: "router", handler: "addItem" },
    ]);
    assert.deepEqual(pick(x.mounts, ["router", "prefix", "target", "spec", "mw"]), [
      { router: "app", prefix: "/api", target: "router", mw: ["limiter"] },
      { router: "app", prefix: "/v2", spec: "./v2", mw: [] },
      { router: "app", prefix: "/", target: "orders", mw: [] },
    ]);
  });

  test("a keyed route table needs two lines: one entry yields no route, two yield two", () => {
    const one = extract('export const routes = {\n  "GET /orders": listOrders,\n};\n', "javascript", "a.js");
    assert.equal(one.routes.length, 0);
    const two = extract(
      'export const routes = {\n  "GET /orders": listOrders,\n  "POST /orders": requireAuth(createOrder),\n  "GET /version": VERSION,\n  "DELETE /x": (req) => removeX(req),\n};\n',
      "javascript", "a.js");
    assert.deepEqual(pick(two.routes, ["method", "path", "handler", "mw"]), [
      { method: "GET", path: "/orders", handler: "listOrders" },
      { method: "POST", path: "/orders", handler: "createOrder", mw: ["requireAuth"] },
      { method: "DELETE", path: "/x", handler: "removeX" },
    ]);
  });

  test("Next.js route handlers from the file path", () => {
    const x = extract("/** Lists orders. Returns the orders of the user. */\nexport async function GET() {}\nexport const POST = async () => {};\n", "typescript", "web/src/app/(shop)/api/orders/[id]/route.ts");
    assert.deepEqual(pick(x.routes, ["method", "path", "handler", "framework"]), [
      { method: "GET", path: "/api/orders/[id]", handler: "GET", framework: "next" },
      { method: "POST", path: "/api/orders/[id]", handler: "POST", framework: "next" },
    ]);
    const pages = extract("export default function handler(req, res) {}\n", "typescript", "pages/api/users/index.ts");
    assert.deepEqual(pick(pages.routes, ["method", "path"]), [{ method: "ANY", path: "/api/users" }]);
  });

  test("Firebase functions, triggers and callable helpers", () => {
    const x = extract(
      'import { onCall, onRequest } from "firebase-functions/v2/https";\nimport { onDocumentCreated } from "firebase-functions/v2/firestore";\n' +
        "export const createOrder = onCall(async (req) => {});\nexport const api = onRequest(app);\nexport const hook = onRequest((req, res) => {});\n" +
        'export const onOrder = onDocumentCreated("orders/{id}", async () => {});\n',
      "typescript", "functions/src/index.ts");
    assert.deepEqual(pick(/** @type {any[]} */ (x.firebase), ["name", "kind", "wraps"]), [
      { name: "createOrder", kind: "call" }, { name: "api", kind: "request", wraps: "app" }, { name: "hook", kind: "request" },
    ]);
    assert.deepEqual(pick(/** @type {any[]} */ (x.triggers), ["name", "provider", "watch"]), [{ name: "onOrder", provider: "firestore", watch: "orders/{id}" }]);
    const web = extract(
      'import { httpsCallable } from "firebase/functions";\nconst a = httpsCallable(functions, "orders-create");\n' +
        "export function call(name, data) { return httpsCallable(functions, name)(data); }\ncall(\"listOrders\", {});\n",
      "typescript", "web/src/fb.ts");
    assert.deepEqual(pick(web.calls, ["method", "path"]), [{ method: "CALL", path: "/orders/create" }, { method: "CALL", path: "/listOrders" }]);
    assert.deepEqual(web.callableHelpers, ["call"]);
  });

  test("HTTP calls: verbs, method options, variables used later, helpers and navigation left out", () => {
    const src = [
      "const r = await fetch(`${API}/api/orders/${id}`, {", '  method: "PUT",', "});",
      'const path = "/api/items";', "const x = 1;", "await axios.post(path, body);",
      'router.push("/api/not-a-call");', 'const label = "/api/nothing/here";',
      "async function call(path) { return fetch(`/inventory${path}`); }", 'call("/definitions");',
      'await fetch("https://api.stripe.com/v1/charges");', 'await fetch("https://foo.example.com/x");',
      'await fetch("' + "/a".repeat(260) + '");',
    ].join("\n");
    const x = extract(src, "typescript", "web/src/client.ts");
    assert.deepEqual(pick(x.calls, ["method", "path", "line"]), [
      { method: "GET", path: "/inventory/definitions", line: 10 },
      { method: "PUT", path: "/api/orders/${id}", line: 1 },
      { method: "POST", path: "/api/items", line: 6 },
    ]);
    assert.deepEqual(x.hosts, [{ host: "api.stripe.com", line: 11 }]);
  });
});

describe("Python", () => {
  test("imports, symbols with docstrings, Flask and FastAPI routes, routers and mounts", () => {
    const src = [
      "from fastapi import APIRouter, Depends", "from .deps import (get_user,", "    get_db as db)", "import os.path as osp", "",
      'router = APIRouter(prefix="/orders", dependencies=[Depends(get_user)])', "",
      '@router.get("/{order_id}")', "async def read_order(order_id: int):", '    """Reads one order of the signed-in user."""', "",
      '@router.api_route("/bulk", methods=["POST", "PUT"])', "def bulk():", "    pass", "",
      'app.include_router(router, prefix="/api", dependencies=[Depends(verify_key)])', 'app.mount("/v1", v1_app)',
    ].join("\n");
    const x = extract(src, "python", "api/routers/orders.py");
    assert.deepEqual(pick(x.imports, ["spec", "names", "bind"]), [
      { spec: "fastapi", names: ["APIRouter", "Depends"], bind: { APIRouter: "APIRouter", Depends: "Depends" } },
      { spec: ".deps", names: ["get_user", "get_db"], bind: { get_user: "get_user", db: "get_db" } },
      { spec: "os.path", names: [], bind: { osp: "*" } },
    ]);
    assert.deepEqual(x.routers.router, { prefix: "/orders", mw: ["get_user"] });
    assert.deepEqual(pick(x.routes, ["method", "path", "handler", "doc"]), [
      { method: "GET", path: "/{order_id}", handler: "read_order", doc: "Reads one order of the signed-in user." },
      { method: "POST", path: "/bulk", handler: "bulk" }, { method: "PUT", path: "/bulk", handler: "bulk" },
    ]);
    assert.deepEqual(pick(x.mounts, ["router", "prefix", "target", "mw"]), [
      { router: "app", prefix: "/api", target: "router", mw: ["verify_key"] }, { router: "app", prefix: "/v1", target: "v1_app", mw: [] },
    ]);
  });

  test("Django paths and includes", () => {
    const x = extract(
      'from django.urls import path, include, re_path\nurlpatterns = [\n  path("orders/<int:pk>/", views.detail),\n  re_path(r"^items/(?P<slug>[-\\w]+)/$", views.item),\n  path("api/", include("shop.api.urls")),\n]\n',
      "python", "shop/urls.py");
    assert.deepEqual(pick(x.routes, ["method", "path", "handler"]), [
      { method: "ANY", path: "/orders/<int:pk>/", handler: "detail" }, { method: "ANY", path: "/items/<slug>/", handler: "item" },
    ]);
    assert.deepEqual(pick(x.mounts, ["prefix", "spec"]), [{ prefix: "/api/", spec: "shop.api.urls" }]);
  });
});

describe("Go, Rust, JVM and Swift", () => {
  test("Go: imports, exported symbols, ServeMux patterns, chi scopes and gin groups", () => {
    const src = [
      "package api", "", "import (", '  "net/http"', '  h "example.com/shop/handlers"', ")", "",
      "// ListOrders lists the orders of the current shop.", "func ListOrders(w http.ResponseWriter, r *http.Request) {}", "",
      "func Routes(r chi.Router, mux *http.ServeMux, e *gin.Engine) {", '  mux.HandleFunc("GET /health", Health)',
      '  r.Route("/api", func(r chi.Router) {', "    r.Use(Auth)", '    r.Get("/orders", ListOrders)', "  })",
      '  v1 := e.Group("/v1", RequireKey)', '  v1.POST("/items", h.CreateItem)', "}",
    ].join("\n");
    const x = extract(src, "go", "api/routes.go");
    assert.deepEqual(pick(x.imports, ["spec", "bind"]), [{ spec: "net/http", bind: { http: "*" } }, { spec: "example.com/shop/handlers", bind: { h: "*" } }]);
    assert.deepEqual(pick(x.symbols, ["name", "kind", "doc"]), [
      { name: "ListOrders", kind: "function", doc: "ListOrders lists the orders of the current shop." }, { name: "Routes", kind: "function" },
    ]);
    assert.deepEqual(pick(x.routes, ["method", "path", "handler", "mw"]), [
      { method: "GET", path: "/api/orders", handler: "ListOrders", mw: ["Auth"] },
      { method: "POST", path: "/v1/items", handler: "CreateItem", mw: ["RequireKey"] },
      { method: "GET", path: "/health", handler: "Health" },
    ]);
  });

  test("Rust: modules, use trees, pub items and route attributes", () => {
    const x = extract('mod db;\nuse crate::models::{user::User, Order};\npub struct Shop;\n#[get("/orders")]\nasync fn list() {}\nlet app = Router::new().route("/items", get(items).post(add));\n', "rust", "src/main.rs");
    assert.deepEqual(x.imports.map((i) => i.kind + " " + i.spec), ["mod db", "use crate::models::user::User", "use crate::models::Order"]);
    assert.deepEqual(pick(x.symbols, ["name", "kind"]), [{ name: "Shop", kind: "struct" }]);
    assert.deepEqual(pick(x.routes, ["method", "path", "handler"]), [
      { method: "GET", path: "/orders", handler: "list" }, { method: "GET", path: "/items", handler: "items" }, { method: "POST", path: "/items", handler: "add" },
    ]);
  });

  test("Java: package, imports, classes and Spring mappings with the class prefix", () => {
    const x = extract(
      'package com.shop.api;\nimport com.shop.model.Order;\nimport static java.util.List.of;\n@RestController\n@RequestMapping("/api/orders")\npublic class OrderController {\n' +
        '  @GetMapping("/{id}")\n  public Order get(@PathVariable long id) { return null; }\n  @PostMapping\n  public Order create() { return null; }\n}\n',
      "java", "src/main/java/com/shop/api/OrderController.java");
    assert.equal(x.jvmPackage, "com.shop.api");
    assert.deepEqual(x.imports.map((i) => i.spec), ["com.shop.model.Order", "java.util.List.of"]);
    assert.deepEqual(pick(x.routes, ["method", "path", "handler"]), [
      { method: "GET", path: "/api/orders/{id}", handler: "get" }, { method: "POST", path: "/api/orders", handler: "create" },
    ]);
  });

  test("Swift: module imports, declared types, type uses and URL request paths", () => {
    const x = extract('import Foundation\nstruct OrderList {\n  let api = APIClient()\n  static let orders = "/api/orders"\n}\nfunc load() { var r = URLRequest(url: u)\n r.httpMethod = "POST" }\n', "swift", "App/OrderList.swift");
    assert.deepEqual(x.swiftTypes, ["OrderList"]);
    assert.ok(x.imports.some((i) => i.kind === "type" && i.spec === "APIClient"));
    assert.ok(!x.imports.some((i) => i.spec === "OrderList"));
    assert.deepEqual(pick(x.calls, ["path"]), [{ path: "/api/orders" }]);
  });
});
