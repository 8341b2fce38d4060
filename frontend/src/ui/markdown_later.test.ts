// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadFormatter } from "./formatter";
import { renderedHtml, renderLater, renderNow, resetRenderedHtml } from "./markdown_later";

describe("markdown rendered after the paint", () => {
  beforeAll(async () => {
    await loadFormatter();
  });
  beforeEach(() => {
    resetRenderedHtml();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it("renders later, keeps the HTML and tells each row that asked once", () => {
    const a = vi.fn();
    const b = vi.fn();
    renderLater("**negrito**", a);
    renderLater("**negrito**", b);
    expect(renderedHtml("**negrito**")).toBeUndefined();
    vi.advanceTimersByTime(200);
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).toHaveBeenCalledTimes(1);
    expect(renderedHtml("**negrito**")).toContain("<strong>negrito</strong>");
  });

  it("drops a request whose row went before it was rendered", () => {
    const gone = vi.fn();
    const cancel = renderLater("# título", gone);
    cancel();
    vi.advanceTimersByTime(200);
    expect(gone).not.toHaveBeenCalled();
    expect(renderedHtml("# título")).toBeUndefined();
  });

  it("renders the newest request first", () => {
    const order: string[] = [];
    for (const text of ["um", "dois", "três"]) renderLater(text, () => order.push(text));
    vi.advanceTimersByTime(200);
    expect(order[0]).toBe("três");
    expect(order).toHaveLength(3);
  });

  it("in a window on screen, waits for the paint however long it takes, then renders", () => {
    vi.spyOn(document, "visibilityState", "get").mockReturnValue("visible");
    const paints: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => paints.push(callback));
    const done = vi.fn();
    renderLater("*depois*", done);
    vi.advanceTimersByTime(500);
    expect(done).not.toHaveBeenCalled();
    for (const paint of paints.splice(0)) paint(0);
    vi.advanceTimersByTime(1);
    expect(done).toHaveBeenCalledTimes(1);
    vi.restoreAllMocks();
  });

  it("sanitises what it keeps, as the immediate render does", () => {
    expect(renderNow("<script>x()</script> [a](javascript:alert(1))")).not.toMatch(/<script|href="javascript/);
  });
});
