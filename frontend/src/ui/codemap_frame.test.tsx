// @vitest-environment jsdom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { EmbeddedMap } from "./CodeMap";

describe("the map's page inside the panel", () => {
  const root = document.createElement("div");
  document.body.append(root);
  afterEach(() => render(null, root));

  // The page comes from the project's folder: it runs its scripts on its own
  // origin (its server's address) and may do nothing else. A download from
  // the frame would be saved by the web view, unasked, into the user's
  // folders.
  it("lets the page run its scripts on its own origin and nothing more", () => {
    act(() => render(<EmbeddedMap root="/p" url="http://127.0.0.1:4378/" />, root));
    const frame = root.querySelector("[data-testid=codemap-frame]");
    expect(frame?.getAttribute("src")).toBe("http://127.0.0.1:4378/?embed=tarvo");
    expect((frame?.getAttribute("sandbox") ?? "").split(/\s+/).sort()).toEqual(["allow-same-origin", "allow-scripts"]);
  });
});
