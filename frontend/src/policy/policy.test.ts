import { describe, expect, it } from "vitest";
import type { PermissionPolicy } from "../client/policy_types";
import { presetDefaults, roleOf, roleText, withDefault, withoutRole, withPreset, withRuleChange } from "./policy";

const policy: PermissionPolicy = {
  version: 1,
  preset: "equilibrado",
  defaults: { read: "allow", edit: "ask", shell: "ask", network: "ask", mcp: "ask", delegate: "ask", other: "ask" },
  rules: [{ capability: "shell", match: "git status*", decision: "allow", createdAt: 1 }],
  roles: { revisor: { mcp: ["busca"] } },
};

describe("presets", () => {
  it.each([
    ["livre", "allow", "allow"],
    ["leitura", "allow", "deny"],
    ["equilibrado", "allow", "ask"],
  ] as const)("%s reads %s and otherwise %s", (preset, read, others) => {
    const defaults = presetDefaults(preset, policy.defaults);
    expect(defaults.read).toBe(read);
    expect(new Set(Object.entries(defaults).filter(([c]) => c !== "read").map(([, d]) => d))).toEqual(new Set([others]));
  });

  it("a custom preset keeps the defaults, and a default changed by hand makes the policy custom", () => {
    expect(withPreset({ ...policy, defaults: { ...policy.defaults, edit: "deny" } }, "personalizado").defaults.edit).toBe("deny");
    const changed = withDefault(policy, "network", "deny");
    expect([changed.preset, changed.defaults.network, policy.defaults.network]).toEqual(["personalizado", "deny", "ask"]);
  });
});

describe("rules and roles", () => {
  it("changes one rule and leaves the policy given as it was", () => {
    expect(withRuleChange(policy, 0, { decision: "deny" }).rules[0]).toEqual({ capability: "shell", match: "git status*", decision: "deny", createdAt: 1 });
    expect(policy.rules[0].decision).toBe("allow");
  });

  it.each([
    ["all", { mcp: "all" }],
    [" none ", { mcp: "none" }],
    ["busca, , arquivos ", { mcp: ["busca", "arquivos"] }],
  ])("role text %j", (text, role) => expect(roleOf(text)).toEqual(role));

  it("reads a role back as typed and removes one by name", () => {
    expect(roleText({ mcp: ["a", "b"] })).toBe("a, b");
    expect(withoutRole(policy, "revisor").roles).toEqual({});
  });
});
