// Saved prompt templates (.tarvo/commands.json) as the prompt box uses them:
// the native side stores them; the page fills their {{placeholders}}.
import type { PromptTemplate, TemplateArg } from "../client/project_commands_types";

const PLACEHOLDER = /\{\{\s*([A-Za-z_][A-Za-z0-9_]*)\s*\}\}/g;

// The template with every {{name}} of a known argument replaced by its
// value; placeholders without an argument stay as written.
export function expandTemplate(template: string, args: TemplateArg[], values: Record<string, string>): string {
  const known = new Set(args.map((a) => a.name));
  return template.replace(PLACEHOLDER, (whole, name: string) => (known.has(name) ? values[name] ?? "" : whole));
}

// The first values a form shows: the argument's default, or the first
// option of a choice.
export function initialValues(args: TemplateArg[]): Record<string, string> {
  return Object.fromEntries(args.map((a) => [a.name, a.default ?? (a.type === "choice" ? a.options?.[0] ?? "" : "")]));
}

// The label of the first argument that the values leave unusable, or null.
export function firstProblem(args: TemplateArg[], values: Record<string, string>): string | null {
  for (const a of args) {
    const value = (values[a.name] ?? "").trim();
    if (a.required && !value) return `Preencha "${a.label}".`;
    if (a.type === "number" && value && !Number.isFinite(Number(value))) return `"${a.label}" precisa ser um número.`;
  }
  return null;
}

export function templateSummary(t: PromptTemplate): string {
  return t.description || t.template.slice(0, 80);
}
