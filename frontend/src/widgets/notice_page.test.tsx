// @vitest-environment jsdom
// A notice raised right after a tab changes belongs to the new tab, even
// before the next paint.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, it } from "vitest";
import { notices, notify } from "../state/app";
import { NoticePage } from "./Notices";

const root = document.createElement("div");
document.body.append(root);

afterEach(() => {
  act(() => render(null, root));
  notices.value = [];
});

it("gives a notice raised before the next paint to the tab just shown, and keeps it", () => {
  act(() => render(<NoticePage page="settings:keys" />, root));
  render(<NoticePage page="settings:catalog" />, root); // committed, not yet painted
  notify("error", "Informe o arquivo da cópia a restaurar.");
  act(() => {}); // the paint's effects
  expect(notices.value.map((n) => [n.text, n.page])).toEqual([["Informe o arquivo da cópia a restaurar.", "settings:catalog"]]);
});
