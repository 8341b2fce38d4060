// @ts-check
// Screen hints: file-based routers and router configurations.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { budget, buildScreens, findScreens } from "./screens.mjs";
import { assertProportional, cpuMs } from "../../../../../tests/carried/growth.mjs";

const urls = (/** @type {string} */ src, /** @type {string} */ file) => findScreens(src, file).map((h) => h.url + (h.component ? " " + h.component : "") + (h.import ? " " + h.import : "") + (h.target ? " " + h.target : ""));

describe("file-based routers", () => {
  const page = "export default function Page() { return null }\n";
  const cases = [
    ["web/app/page.tsx", page, ["/"]],
    ["web/src/app/(shop)/products/[id]/page.tsx", page, ["/products/:id"]],
    ["web/app/docs/[...slug]/page.tsx", page, ["/docs/*"]],
    ["web/app/_private/page.tsx", page, []],
    ["web/app/@modal/(.)photo/page.tsx", page, []],
    ["web/pages/index.tsx", page, ["/"]],
    ["web/pages/blog/[slug].tsx", page, ["/blog/:slug"]],
    ["web/pages/api/orders.ts", page, []],
    ["web/pages/_app.tsx", page, []],
    ["kit/src/routes/about/+page.svelte", "<h1>x</h1>", ["/about"]],
    ["rr/app/routes/posts.$postId.tsx", page, ["/posts/:postId"]],
    ["rr/app/routes/_index.tsx", page, ["/"]],
    ["rr/app/routes/posts.tsx", "export const loader = 1;\n", []],
    ["tan/src/routes/posts.tsx", "export const Route = createFileRoute('/posts/$postId')({})\n", ["/posts/:postId"]],
    ["expo/app/(tabs)/profile.tsx", 'import { View } from "react-native";\nexport default function P() {}\n', ["/profile"]],
    ["nuxt/pages/users/[id].vue", "<template></template>", ["/users/:id"]],
    ["site/src/pages/about.astro", "---\n---", ["/about"]],
    ["server/app/page.py", page, []],
  ];
  for (const [file, src, want] of cases) test(String(file), () => assert.deepEqual(urls(String(src), String(file)), want));
});

describe("router configurations", () => {
  test("React Router JSX: nested paths joined, catch-all skipped, the index child wins over its layout", () => {
    const src = '<Routes>\n  <Route path="/" element={<Layout />}>\n    <Route index element={<Home />} />\n    <Route path="orders" element={<Orders />}>\n' +
      '      <Route path=":id" element={<OrderDetail />} />\n    </Route>\n    <Route path="*" element={<NotFound />} />\n  </Route>\n</Routes>\n';
    assert.deepEqual(urls(src, "web/src/App.tsx"), ["/ Home", "/orders Orders", "/orders/:id OrderDetail"]);
  });

  test("route objects with children and lazy imports (Vue Router, Angular, React Router)", () => {
    const vue = "export default [\n  { path: '/', component: Home },\n  { path: '/admin', component: AdminLayout, children: [\n" +
      "    { path: 'users', component: () => import('./views/Users.vue') },\n    { path: ':pathMatch(.*)*', component: NotFound },\n  ] },\n  { path: '/old', redirect: '/' },\n];\n";
    assert.deepEqual(urls(vue, "web/src/router/index.ts"), ["/ Home", "/admin AdminLayout", "/admin/users ./views/Users.vue"]);
    const ng = "const routes: Routes = [{ path: 'shop', loadComponent: () => import('./shop/shop.component').then(m => m.Shop) }, { path: '**', component: Missing }];\n";
    assert.deepEqual(urls(ng, "app/app.routes.ts"), ["/shop ./shop/shop.component"]);
  });

  test("React Router v7 routes.ts with route, index, layout and prefix entries", () => {
    const src = 'import { type RouteConfig, route, index, layout, prefix } from "@react-router/dev/routes";\nexport default [\n  index("routes/home.tsx"),\n' +
      '  route("about", "routes/about.tsx"),\n  layout("routes/auth/layout.tsx", [route("login", "routes/auth/login.tsx")]),\n' +
      '  ...prefix("concerts", [index("routes/concerts/home.tsx"), route(":city", "routes/concerts/city.tsx")]),\n] satisfies RouteConfig;\n';
    assert.deepEqual(urls(src, "app/routes.ts"), [
      "/ routes/home.tsx", "/about routes/about.tsx", "/login routes/auth/login.tsx", "/concerts routes/concerts/home.tsx", "/concerts/:city routes/concerts/city.tsx",
    ]);
  });

  test("only JavaScript-family code is looked at", () => assert.deepEqual(findScreens('<Route path="/x" element={<X/>} />', "docs/routes.md"), []));
});

describe("screens of a finished graph", () => {
  const f = (/** @type {string} */ p, /** @type {string} */ n, extra = {}) => ({ p, n, name: p, d: "", auto: true, ...extra });
  const graph = {
    nodes: [{ id: "web", kind: "ui" }, { id: "api", kind: "service" }, { id: "db", kind: "data" }, { id: "stripe", kind: "external" }],
    files: [f("web/src/App.tsx", "web"), f("web/src/pages/Orders.tsx", "web", { name: "Orders list", auto: false, d: "Lists orders." }), f("web/src/pages/OrderRow.tsx", "web"),
      f("web/src/api.ts", "web"), f("web/app/page.tsx", "web"), f("web/app/orders/[id]/page.tsx", "web"), f("web/src/pages/Orders.test.tsx", "web"),
      f("api/orders.ts", "api"), f("api/db/orders.ts", "db")],
    routes: [{ f: "api/orders.ts", m: "GET", p: "/orders", name: "List orders" }, { f: "api/orders.ts", m: "POST", p: "/orders", name: "Place an order" }],
    links: [{ a: "f:api/orders.ts", b: "n:stripe", k: "import" }],
  };
  const scan = {
    files: [
      { path: "web/src/App.tsx", screens: [{ url: "/orders", kind: "router", component: "Orders" }, { url: "/t", kind: "router", component: "OrdersTest" }] },
      { path: "web/app/page.tsx", screens: [{ url: "/", kind: "file" }] }, { path: "web/app/orders/[id]/page.tsx", screens: [{ url: "/orders/:id", kind: "file" }] },
      { path: "web/src/pages/Orders.tsx", screens: [{ url: "/old", kind: "file" }] },
    ],
    edges: [{ from: "web/src/App.tsx", to: "web/src/pages/Orders.tsx", names: ["Orders"] }, { from: "web/src/App.tsx", to: "web/src/pages/Orders.test.tsx", names: ["OrdersTest"] },
      { from: "web/src/pages/Orders.tsx", to: "web/src/pages/OrderRow.tsx", names: ["OrderRow"] }, { from: "web/src/pages/Orders.tsx", to: "web/src/api.ts", names: [] },
      { from: "api/orders.ts", to: "api/db/orders.ts", names: ["find"] }],
    http: [{ from: "web/src/api.ts", to: "api/orders.ts", method: "POST", path: "/orders", line: 9 }, { from: "web/src/pages/Orders.tsx", to: "api/orders.ts", method: "GET", path: "/orders", line: 4 }],
    extEdges: [{ from: "web/src/App.tsx", pkg: "npm:next" }],
  };

  test("resolution, names, order and what stands behind a screen", () => {
    const screens = buildScreens({ graph, scan, lang: "en" });
    assert.deepEqual(screens.map((s) => [s.id, s.file, s.name]), [
      ["screen:web:/", "web/app/page.tsx", "Home"], ["screen:web:/orders", "web/src/pages/Orders.tsx", "Orders list"],
      ["screen:web:/orders/:id", "web/app/orders/[id]/page.tsx", "Orders (one item)"],
    ]);
    assert.deepEqual(screens[1].behind.map((b) => [b.kind, b.ref, b.note]), [
      ["screen", "f:web/src/pages/Orders.tsx", "The screen itself"], ["part", "f:web/src/pages/OrderRow.tsx", "A component on this screen"],
      ["part", "f:web/src/api.ts", "A component on this screen"], ["request", "r:0", "Asks the server to list orders"], ["request", "r:1", "Asks the server to place an order"],
      ["server", "f:api/orders.ts", "Server code that handles list orders (and 1 more)"], ["data", "f:api/db/orders.ts", "Where the data is kept"],
      ["outside", "n:stripe", "An outside service this screen relies on"],
    ]);
  });

  test("the budget: fewer components leave room for more requests, spare room to components first", () => {
    assert.deepEqual(budget(2, 9, 1, 0, 0), { parts: 2, requests: 6, servers: 1, data: 0, outside: 0 });
    assert.deepEqual(budget(9, 2, 1, 1, 1), { parts: 6, requests: 2, servers: 1, data: 1, outside: 1 });
    assert.deepEqual(budget(9, 9, 9, 9, 9), { parts: 4, requests: 4, servers: 3, data: 2, outside: 2 });
  });
});

test("a router hint's relative target: within the codebase, one step above it, or further", () => {
  const files = ["App.tsx", "web/src/App.tsx", "web/src/pages/P.tsx", "web/P.tsx", "...ts"];
  const graph = { nodes: [{ id: "web", kind: "ui" }], files: files.map((p) => ({ p, n: "web", name: p, d: "", auto: true })), routes: [], links: [] };
  const cases = [
    ["web/src/App.tsx", { import: "./pages/P" }, "web/src/pages/P.tsx"],
    ["web/src/App.tsx", { import: "../P" }, "web/P.tsx"],
    ["web/src/App.tsx", { import: "../../web/P" }, "web/P.tsx"],
    ["web/src/App.tsx", { import: "../../../web/P" }, "web/src/App.tsx"],
    ["web/src/App.tsx", { target: "web/P" }, "web/P.tsx"],
    ["web/src/App.tsx", { target: "/web/P" }, "web/src/App.tsx"],
    ["App.tsx", { target: ".." }, "...ts"],
    ["App.tsx", { target: "../.." }, "App.tsx"],
  ];
  for (const [from, hint, want] of cases) {
    const scan = { files: [{ path: from, screens: [{ url: "/x", kind: "router", ...(/** @type {object} */ (hint)) }] }], edges: [], http: [], extEdges: [] };
    assert.deepEqual(buildScreens({ graph, scan, lang: "en" }).map((s) => s.file), [want], JSON.stringify([from, hint]));
  }
});

test("a screen importing many files costs time in proportion to them", () => {
  const took = (/** @type {number} */ count) => {
    const parts = Array.from({ length: count }, (_, i) => "web/src/parts/P" + i + ".tsx");
    const graph = {
      nodes: [{ id: "web", kind: "ui" }],
      files: ["web/app/page.tsx", ...parts].map((p) => ({ p, n: "web", name: p, d: "", auto: true })), routes: [], links: [],
    };
    const scan = {
      files: [{ path: "web/app/page.tsx", screens: [{ url: "/", kind: "file" }] }],
      edges: parts.map((to) => ({ from: "web/app/page.tsx", to, names: [] })), http: [], extEdges: [],
    };
    const started = cpuMs();
    const screens = buildScreens({ graph, scan, lang: "en" });
    const spent = cpuMs() - started;
    assert.deepEqual(screens.map((s) => s.file), ["web/app/page.tsx"]);
    return spent;
  };
  // Below some thousands of files the whole walk stays in the processor's
  // caches and costs far less a file: measured from there, a linear cost
  // already looked like thirty times the input.
  assertProportional(took, 10000, 8);
});

test("a screen whose server imports many files and data stores costs time in proportion to them", () => {
  const took = (/** @type {number} */ count) => {
    const libs = Array.from({ length: count }, (_, i) => "api/lib/l" + i + ".ts");
    const stores = Array.from({ length: count }, (_, i) => "api/db/d" + i + ".ts");
    const graph = {
      nodes: [{ id: "web", kind: "ui" }, { id: "api", kind: "service" }, { id: "db", kind: "data" }],
      files: [["web/app/page.tsx", "web"], ["api/server.ts", "api"], ...libs.map((p) => [p, "api"]), ...stores.map((p) => [p, "db"])]
        .map(([p, n]) => ({ p, n, name: p, d: "", auto: true })),
      routes: [{ f: "api/server.ts", m: "GET", p: "/items", name: "List items" }], links: [],
    };
    const scan = {
      files: [{ path: "web/app/page.tsx", screens: [{ url: "/", kind: "file" }] }],
      edges: [...libs, ...stores].map((to) => ({ from: "api/server.ts", to, names: [] })),
      http: [{ from: "web/app/page.tsx", to: "api/server.ts", method: "GET", path: "/items", line: 1 }], extEdges: [],
    };
    const started = cpuMs();
    const screens = buildScreens({ graph, scan, lang: "en" });
    const spent = cpuMs() - started;
    assert.ok(screens[0].behind.some((b) => b.kind === "data"));
    return spent;
  };
  assertProportional(took, 1500, 8);
});

test("a router target climbing out of the codebase by many steps costs time in proportion to its length", () => {
  const took = (/** @type {number} */ steps) => {
    const graph = {
      nodes: [{ id: "web", kind: "ui" }],
      files: ["web/src/App.tsx", "web/src/pages/P.tsx"].map((p) => ({ p, n: "web", name: p, d: "", auto: true })), routes: [], links: [],
    };
    const far = "../".repeat(steps) + "pages/P";
    const scan = {
      files: [{ path: "web/src/App.tsx", screens: [{ url: "/x", kind: "router", import: far }, { url: "/y", kind: "router", target: far }] }],
      edges: [], http: [], extEdges: [],
    };
    const started = cpuMs();
    const screens = buildScreens({ graph, scan, lang: "en" });
    const spent = cpuMs() - started;
    assert.deepEqual(screens.map((s) => s.file), ["web/src/App.tsx", "web/src/App.tsx"]);
    return spent;
  };
  assertProportional(took, 1250, 16);
});

test("each configuration entry joins under the innermost entry around it", () => {
  const cases = [
    ["src/router.tsx", '[{ path: "a", component: A, path: "b", children: [{ path: "c", component: C }] }]', ["/a A", "/b A", "/a/c C"]],
    ["src/router.tsx", '[{ path: "a", component: A, children: [{ path: "x", component: X }, { index: true, component: I, }] }, { path: "b", component: B, children: [{ index: true, element: <J/> }] }]',
      ["/a I", "/a/x X", "/b J"]],
    ["src/router.tsx", '[{ path: "a", component: A, children: [{ path: "{", component: X, children: [{ path: "y", component: Y }] }] }, { path: "z", component: Z }]', ["/a A", "/a/{/y Y", "/z Z"]],
    ["app/routes.ts", 'import { route } from "@react-router/dev/routes";\nexport default [prefix("p", [route("a", "r/a.tsx", [index("r/i.tsx")]), layout("r/l.tsx", [route("b", "r/b.tsx")])]), ' +
      'route("c", "r/c.tsx")] satisfies RouteConfig;', ["/p/a r/i.tsx", "/p/b r/b.tsx", "/c r/c.tsx"]],
  ];
  for (const [file, src, want] of cases) assert.deepEqual(urls(String(src), String(file)), want, String(src));
});

test("a long route configuration costs time in proportion to its routes", () => {
  /** @type {[string, (i: number) => string, string, string][]} */
  const formats = [
    ["src/router.ts", (i) => `  { path: "p${i}", loadComponent: () => import("./p${i}") },`, "export const routes = [\n", "];\n"],
    ["src/router.tsx", (i) => `  { path: "p${i}", element: <P${i} />, children: [{ index: true, element: <I${i} /> }] },`, "export const routes = [\n", "];\n"],
    ["app/routes.ts", (i) => `  route("p${i}", "routes/p${i}.tsx"),`, 'import { route } from "@react-router/dev/routes";\nexport default [\n', "] satisfies RouteConfig;\n"],
  ];
  for (const [file, line, head, tail] of formats) {
    const took = (/** @type {number} */ count) => {
      const text = head + Array.from({ length: count }, (_, i) => line(i)).join("\n") + "\n" + tail;
      const started = cpuMs();
      const hints = findScreens(text, file);
      const spent = cpuMs() - started;
      assert.equal(hints.length, count, file);
      return spent;
    };
    assertProportional(took, 2500, 8, file);
  }
});

test("deeply nested JSX routes cost time in proportion to their URLs' length", () => {
  const took = (/** @type {number} */ depth) => {
    let text = "<Routes>\n";
    for (let i = 0; i < depth; i++) text += " ".repeat(i % 8) + (i % 7 === 3 ? "<Route>\n" : `<Route path="${i % 5 === 4 ? "$" : ""}s${i}/" element={<P${i} />}>\n`);
    text += "</Route>\n".repeat(depth) + "</Routes>\n";
    const started = cpuMs();
    const hints = findScreens(text, "web/src/App.tsx");
    const spent = cpuMs() - started;
    // Every seventh level has neither path nor element: its children join under its parent's URL.
    const want = Array.from({ length: depth }, (_, i) => i).filter((i) => i % 7 !== 3).map((i) => (i % 5 === 4 ? ":" : "") + "s" + i);
    assert.equal(hints.length, want.length);
    assert.equal(hints[hints.length - 1].url, "/" + want.join("/"));
    return spent;
  };
  // The URLs alone grow with the square of the depth: the depth stays small enough that writing them is not what is measured.
  assertProportional(took, 300, 8);
});

test("nested route entries join their paths as written: empty, absolute, doubled slashes and parameters", () => {
  const src = '<Routes>\n<Route path="/a//b/" element={<A />}>\n<Route path="" element={<E />}>\n<Route path="$id/" element={<I />} />\n</Route>\n' +
    '<Route element={<L />}>\n<Route path="c/$x//d" element={<C />} />\n<Route path="/top" element={<T />}>\n<Route path="k" element={<K />} />\n</Route>\n</Route>\n</Route>\n</Routes>\n';
  assert.deepEqual(urls(src, "web/src/App.tsx"), ["/a/b A", "/a/b/:id I", "/a/b/c/:x/d C", "/top T", "/top/k K"]);
});
