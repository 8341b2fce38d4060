// @vitest-environment jsdom
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { PermissionPolicy } from "../client/policy_types";
import { newPolicyStore } from "../policy/store";
import { DamagedNotice } from "./Policy";

const allAsk: PermissionPolicy = {
  defaults: { read: "ask", edit: "ask", shell: "ask", network: "ask", mcp: "ask", delegate: "ask", other: "ask" },
  preset: "personalizado",
  roles: {},
  rules: [],
  version: 1,
};

describe("the permission page", () => {
  const root = document.createElement("div");
  document.body.append(root);
  afterEach(() => {
    render(null, root);
    useBridge(null);
  });

  it("says that a damaged policy is damaged and rewrites it on request", async () => {
    const calls: string[] = [];
    useBridge({
      invoke(cmd) {
        calls.push(cmd);
        return Promise.resolve(allAsk);
      },
      listen: () => Promise.resolve(() => {}),
    });
    const store = newPolicyStore("/p");
    store.policy.value = { damaged: true, ...allAsk };
    act(() => render(<DamagedNotice store={store} />, root));
    expect(root.querySelector("[data-testid=policy-damaged]")?.textContent).toContain("está danificada");
    await act(async () => {
      (root.querySelector("[data-testid=policy-rewrite]") as HTMLButtonElement).click();
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(calls).toEqual(["save_permission_policy"]);
    expect(root.querySelector("[data-testid=policy-damaged]")).toBeNull();
  });
});
