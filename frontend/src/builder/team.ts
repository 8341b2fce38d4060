// A Builder team as the goal form sets it up: the participants (role,
// model, thinking level, file scope, focus) and the rounds, and the JSON
// that `/studio-goal start --builder64=` carries. Pure; the goal extension
// checks the team again and answers with its own message.
export type RoleKind = "discovery" | "writer" | "review";

// The worker roles, in the extension's order, with what they do.
export const BUILDER_ROLES: { id: string; label: string; kind: RoleKind }[] = [
  { id: "product", label: "Produto", kind: "discovery" },
  { id: "design", label: "Design", kind: "discovery" },
  { id: "planning", label: "Planejamento", kind: "discovery" },
  { id: "implementation", label: "Implementação", kind: "writer" },
  { id: "frontend", label: "Front-end", kind: "writer" },
  { id: "backend", label: "Back-end", kind: "writer" },
  { id: "marketing", label: "Marketing", kind: "discovery" },
  { id: "review", label: "Revisão", kind: "review" },
  { id: "testing", label: "Testes/QA", kind: "review" },
  { id: "seo", label: "SEO", kind: "review" },
  { id: "accessibility", label: "Acessibilidade", kind: "review" },
  { id: "security", label: "Segurança", kind: "review" },
  { id: "research", label: "Pesquisa", kind: "discovery" },
  { id: "documentation", label: "Documentação", kind: "writer" },
];

export const MAX_MEMBERS = 6;
export const MIN_MEMBERS = 2;
export const MAX_ROUNDS = 3;

export interface TeamMember {
  id: string;
  role: string;
  // "" for the agent's default model.
  model: string;
  thinking: string;
  // Paths the participant may touch, separated by commas or line breaks.
  scope: string;
  objective: string;
}

export interface TeamForm {
  enabled: boolean;
  maxRounds: number;
  members: TeamMember[];
}

export const member = (id: string, role: string, objective = ""): TeamMember => ({ id, role, model: "", thinking: "auto", scope: "", objective });

export const DEFAULT_TEAM: TeamForm = {
  enabled: false,
  maxRounds: 2,
  members: [member("dev", "implementation", "Implemente o objetivo."), member("revisor", "review", "Revise o candidato com evidências.")],
};

const MEMBER_FIELDS: (keyof TeamMember)[] = ["id", "role", "model", "thinking", "scope", "objective"];

// Whether two teams are set up alike, field by field (an edit undone gives a
// new team equal to the one before).
export function sameTeam(a: TeamForm, b: TeamForm): boolean {
  if (a.enabled !== b.enabled || a.maxRounds !== b.maxRounds || a.members.length !== b.members.length) return false;
  return a.members.every((m, i) => MEMBER_FIELDS.every((field) => m[field] === b.members[i][field]));
}

const kindOf = (role: string): RoleKind | null => BUILDER_ROLES.find((r) => r.id === role)?.kind ?? null;

// The entries of a scope text: trimmed, empty ones dropped.
export function scopeEntries(text: string): string[] {
  return text
    .split(/[\n,]/)
    .map((s) => s.trim())
    .filter((s) => s !== "");
}

// What keeps the team from being sent, or null: the same rules the
// extension applies, in its order, so the user sees them before sending.
export function teamProblem(team: TeamForm): string | null {
  const members = team.members;
  if (members.length < MIN_MEMBERS || members.length > MAX_MEMBERS) return "O Builder precisa de 2 a 6 participantes.";
  if (members.some((m) => m.objective.trim() === "")) return "Cada participante do Builder precisa de um foco.";
  const ids = members.map((m, i) => m.id.trim() || `builder-${i + 1}`);
  if (new Set(ids).size !== ids.length) return "Cada participante do Builder precisa de um ID único.";
  if (!members.some((m) => kindOf(m.role) === "writer")) return "Inclua ao menos um implementador no Builder.";
  if (!members.some((m) => kindOf(m.role) === "review")) return "Inclua ao menos um revisor independente ou QA no Builder.";
  return null;
}

// The team as `--builder64` carries it.
export function teamJson(team: TeamForm): { maxRounds: number; tasks: Record<string, unknown>[] } {
  const rounds = Number.isFinite(team.maxRounds) ? Math.min(MAX_ROUNDS, Math.max(1, Math.floor(team.maxRounds))) : 2;
  return {
    maxRounds: rounds,
    tasks: team.members.map((m, i) => {
      const files = scopeEntries(m.scope);
      return {
        id: m.id.trim() || `builder-${i + 1}`,
        objective: m.objective.trim(),
        role: m.role,
        ...(m.model.trim() ? { model: m.model.trim() } : {}),
        thinking: m.thinking.trim() || "auto",
        ...(files.length ? { files } : {}),
      };
    }),
  };
}

// A fresh id for a new participant: the role's name, numbered when taken.
export function nextMemberId(team: TeamForm, role: string): string {
  const taken = new Set(team.members.map((m) => m.id.trim()));
  if (!taken.has(role)) return role;
  for (let n = 2; ; n++) if (!taken.has(`${role}-${n}`)) return `${role}-${n}`;
}
