// @vitest-environment jsdom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { DialogHost } from "../widgets/dialogs";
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

  // The page is the project's: one that asks again and again while its
  // question is open gets one more question after it (its newest request),
  // not one for every message, each to be answered before the window is
  // the user's again.
  it("keeps only the newest request waiting while the map's question is open", async () => {
    const url = "http://127.0.0.1:4378/";
    act(() => render(<><EmbeddedMap root="/p" url={url} /><DialogHost /></>, root));
    const page = root.querySelector<HTMLIFrameElement>("[data-testid=codemap-frame]")!.contentWindow!;
    const post = (data: object) =>
      act(() => void window.dispatchEvent(new MessageEvent("message", { data: { source: "orvix", version: 1, ...data }, origin: "http://127.0.0.1:4378", source: page })));
    const shown = () => [...root.querySelectorAll("[data-testid=dialog] .dialog-body")].map((e) => e.textContent);
    post({ type: "open-file", path: "a.ts" });
    for (let i = 0; i < 20; i++) post({ type: "update" });
    post({ type: "open-file", path: "b.ts" });
    const cancel = async () => {
      act(() => root.querySelector<HTMLElement>("[data-testid=dialog-cancel]")!.click());
      await act(async () => {});
    };
    expect(shown()).toEqual(["O mapa pede para abrir a.ts no editor. Abrir?"]);
    await cancel();
    expect(shown()).toEqual(["O mapa pede para abrir b.ts no editor. Abrir?"]);
    await cancel();
    expect(shown()).toEqual([]);
  });
});
