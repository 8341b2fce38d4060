// The front end's build: Preact through esbuild's JSX transform, one page
// (index.html), output embedded into the executable by the window's build.
// The product's name, version and identifier come from the file that CMake
// generates from project(VERSION) (TARVO_VERSION_FILE); a build by hand reads
// the same project() line from ../CMakeLists.txt.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

interface Identity {
  productName: string;
  version: string;
  identifier: string;
}

function identity(): Identity {
  const file = process.env.TARVO_VERSION_FILE;
  if (file) return JSON.parse(readFileSync(file, "utf8")) as Identity;
  const cmake = readFileSync(fileURLToPath(new URL("../CMakeLists.txt", import.meta.url)), "utf8");
  const version = /project\(\s*tarvo\s+VERSION\s+([0-9.]+)/.exec(cmake)?.[1];
  const names = readFileSync(fileURLToPath(new URL("../tools/version/version.cmake", import.meta.url)), "utf8");
  const productName = /set\(TARVO_PRODUCT_NAME "([^"]+)"\)/.exec(names)?.[1];
  const identifier = /set\(TARVO_IDENTIFIER "([^"]+)"\)/.exec(names)?.[1];
  if (!version || !productName || !identifier) throw new Error("cannot read the product identity from CMake");
  return { productName, version, identifier };
}

const id = identity();

export default defineConfig({
  base: "/",
  define: {
    __TARVO_PRODUCT_NAME__: JSON.stringify(id.productName),
    __TARVO_VERSION__: JSON.stringify(id.version),
    __TARVO_IDENTIFIER__: JSON.stringify(id.identifier),
  },
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  build: {
    target: "es2022",
    sourcemap: false,
    // The page policy admits scripts of our own origin only: no inline
    // module preload helper, no data: URLs for small assets.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // A hang guard only: a busy two-core CI machine runs a jsdom render
    // test past the default 5 s.
    testTimeout: 30_000,
  },
});
