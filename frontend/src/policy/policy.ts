// A project's permission policy as the editor changes it: presets and the
// defaults they stand for, rules and the Builder's roles. Every change
// answers a new policy and leaves the one given as it is.
import {
  CAPABILITIES,
  type Capability,
  type DefaultDecision,
  type PermissionPolicy,
  type PolicyRole,
  type PolicyRule,
  type Preset,
} from "../client/policy_types";

export const CAPABILITY_TEXT: Record<Capability, string> = {
  read: "Leitura",
  edit: "Edição",
  shell: "Terminal",
  network: "Rede",
  mcp: "MCP",
  delegate: "Delegação",
  other: "Outras",
};
export const DECISION_TEXT: Record<DefaultDecision, string> = { allow: "Permitir", ask: "Perguntar", deny: "Negar" };
export const PRESET_TEXT: Record<Preset, string> = { livre: "Livre", leitura: "Somente leitura", equilibrado: "Equilibrado", personalizado: "Personalizado" };

// The defaults that each preset stands for; "personalizado" keeps them.
export function presetDefaults(preset: Preset, current: Record<Capability, DefaultDecision>): Record<Capability, DefaultDecision> {
  const all = (d: DefaultDecision) => Object.fromEntries(CAPABILITIES.map((c) => [c, d])) as Record<Capability, DefaultDecision>;
  switch (preset) {
    case "livre":
      return all("allow");
    case "leitura":
      return { ...all("deny"), read: "allow" };
    case "equilibrado":
      return { ...all("ask"), read: "allow" };
    case "personalizado":
      return current;
  }
}

export function withPreset(policy: PermissionPolicy, preset: Preset): PermissionPolicy {
  return { ...policy, preset, defaults: presetDefaults(preset, policy.defaults) };
}

// A default changed by hand makes the policy a custom one.
export function withDefault(policy: PermissionPolicy, capability: Capability, decision: DefaultDecision): PermissionPolicy {
  return { ...policy, preset: "personalizado", defaults: { ...policy.defaults, [capability]: decision } };
}

export function withRuleChange(policy: PermissionPolicy, index: number, change: Partial<PolicyRule>): PermissionPolicy {
  return { ...policy, rules: policy.rules.map((r, j) => (j === index ? { ...r, ...change } : r)) };
}

export function withoutRule(policy: PermissionPolicy, index: number): PermissionPolicy {
  return { ...policy, rules: policy.rules.filter((_, j) => j !== index) };
}

export function withNewRule(policy: PermissionPolicy, now: number): PermissionPolicy {
  return { ...policy, rules: [...policy.rules, { capability: "shell", match: "", decision: "allow", createdAt: now }] };
}

// A role's MCP servers as typed: "all", "none" or names separated by commas.
export function roleText(role: PolicyRole): string {
  return Array.isArray(role.mcp) ? role.mcp.join(", ") : role.mcp;
}

export function roleOf(text: string): PolicyRole {
  const trimmed = text.trim();
  return { mcp: trimmed === "all" || trimmed === "none" ? trimmed : trimmed.split(",").map((s) => s.trim()).filter(Boolean) };
}

export function withRole(policy: PermissionPolicy, name: string, role: PolicyRole): PermissionPolicy {
  return { ...policy, roles: { ...policy.roles, [name]: role } };
}

export function withoutRole(policy: PermissionPolicy, name: string): PermissionPolicy {
  const { [name]: _gone, ...rest } = policy.roles;
  return { ...policy, roles: rest };
}
