// The agent's release host for the window tests: a local HTTPS server
// (tests/fixtures/https_server.py) that every release host name is routed to
// (TARVO_TEST_RELEASE_ROUTE and TARVO_TEST_RELEASE_CA, honoured by test
// builds only), serving the fake release program as the latest release.
//
//   const release = await startReleaseServer(path.join(root, "release"));
//   windowEnvironment({ …, extra: releaseRoute(release) });
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { appendFileSync, mkdirSync, readFileSync, truncateSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

// The release host: the fake release program padded to the installer's
// least size, ending with its trailer (see tests/fixtures/fake_vund_release.c),
// listed as the latest release with its SHA-256.
export async function startReleaseServer(dir) {
  mkdirSync(dir, { recursive: true });
  const asset = path.join(dir, "vund-linux-x64");
  writeFileSync(asset, readFileSync(process.env.TARVO_FAKE_VUND_RELEASE));
  const trailer = Buffer.alloc(256);
  trailer.write("FAKE-VUND\nvund 4.10.2\n\n");
  truncateSync(asset, 32 * 1024 * 1024 - trailer.length);
  appendFileSync(asset, trailer);
  const sha256 = createHash("sha256").update(readFileSync(asset)).digest("hex");
  const listing = { tag_name: "v4.10.2", assets: [{ name: "vund-linux-x64", digest: `sha256:${sha256}` }] };
  writeFileSync(
    path.join(dir, "routes.json"),
    JSON.stringify({
      "/repos/olvane/vund/releases/latest": { body: JSON.stringify(listing) },
      "/olvane/vund/releases/download/v4.10.2/vund-linux-x64": { file: asset, chunk: 262144, delay_ms: 2 },
    }),
  );
  const hosts = "api.github.com,github.com,objects.githubusercontent.com,release-assets.githubusercontent.com";
  const server = spawn("python3", [path.join(here, "../fixtures/https_server.py"), "--dir", dir, "--hosts", hosts], { stdio: ["pipe", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    let text = "";
    server.stdout.on("data", (d) => {
      text += d;
      const m = /PORT (\d+)/.exec(text);
      if (m) resolve(Number(m[1]));
    });
    server.on("exit", (code) => reject(new Error(`the release server ended (${code})`)));
  });
  return { dir, port, stop: () => server.stdin.end() };
}

// The window's variables that send the installer to the server.
export function releaseRoute(release) {
  return { TARVO_TEST_RELEASE_ROUTE: `127.0.0.1:${release.port}`, TARVO_TEST_RELEASE_CA: path.join(release.dir, "cert.pem") };
}
