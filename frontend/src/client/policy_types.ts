// The per-project permission policy.
// commands.test.ts checks them against the native declarations.

export const CAPABILITIES = ["read", "edit", "shell", "network", "mcp", "delegate", "other"] as const;

export type Capability = (typeof CAPABILITIES)[number];

export type DefaultDecision = "allow" | "ask" | "deny";

export type RuleDecision = "allow" | "deny";

export const PRESETS = ["livre", "leitura", "equilibrado", "personalizado"] as const;

export type Preset = (typeof PRESETS)[number];

export interface PolicyRule {
  capability: Capability;
  createdAt: number;
  decision: RuleDecision;
  match: string;
}

export interface PolicyRole {
  mcp: "all" | "none" | string[];
}

export interface PermissionPolicy {
  // Present (true) only when the stored file could not be read or parsed:
  // the policy then reads as "ask" for everything until it is saved again.
  damaged?: boolean;
  defaults: Record<Capability, DefaultDecision>;
  preset: Preset;
  roles: Record<string, PolicyRole>;
  rules: PolicyRule[];
  version: number;
}
