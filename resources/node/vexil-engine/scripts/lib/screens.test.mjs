// @ts-check
// Screen hints: file-based routers and router configurations.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { findScreens } from "./screens.mjs";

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
