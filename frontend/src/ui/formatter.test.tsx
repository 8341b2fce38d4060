// @vitest-environment jsdom
import { render } from "preact";
import { act } from "preact/test-utils";
import { describe, expect, it, vi } from "vitest";
import { Markdown } from "./Conversation";
import { loadedFormatter, loadFormatter } from "./formatter";

describe("answers before the formatter is loaded", () => {
  it("show their text plainly, and are formatted once it comes", async () => {
    expect(loadedFormatter()).toBeNull();
    vi.useFakeTimers();
    const root = document.createElement("div");
    document.body.append(root);
    act(() => render(<Markdown text={"**feito**\n\nainda **escrevendo"} streaming={true} />, root));
    expect(root.querySelector("strong")).toBeNull();
    expect(root.textContent).toContain("**feito**");
    await loadFormatter();
    await act(async () => {
      await vi.runAllTimersAsync();
    });
    expect(root.querySelector("strong")?.textContent).toBe("feito");
    expect(root.textContent).not.toContain("**feito**");
    render(null, root);
    vi.useRealTimers();
  });
});
