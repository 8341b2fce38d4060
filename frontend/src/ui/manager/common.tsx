// Pieces the manager's pages share: the project that project-scoped lists
// use, the scope switch, and the agent binary that the commands pass on.
import { signal } from "@preact/signals";
import { catalog, findSession, selectedSessionId } from "../../state/app";
import { agentBinary } from "../../state/layout";
import { binaryArg } from "../../client/typed";

// The project folder of the manager's project-scoped lists ("" for none).
export const managerProject = signal<string | null>(null);

export function projectPath(): string | null {
  if (managerProject.value !== null) return managerProject.value === "" ? null : managerProject.value;
  return findSession(selectedSessionId.value)?.project.folderPath ?? null;
}

export function binary(): string | null {
  return binaryArg(agentBinary.value);
}

export function ProjectPicker({ testId = "manager-project", none = "(nenhum: só o escopo do usuário)" }: { testId?: string; none?: string }) {
  const projects = catalog.value?.projects ?? [];
  const chosen = projectPath() ?? "";
  return (
    <label class="row small">
      Projeto
      <select class="field" value={chosen} onChange={(e) => (managerProject.value = e.currentTarget.value)} data-testid={testId}>
        <option value="">{none}</option>
        {projects.map((p) => (
          <option key={p.id} value={p.folderPath}>
            {p.name} — {p.folderPath}
          </option>
        ))}
      </select>
    </label>
  );
}

export function ScopeSwitch<S extends string>({ value, onChange, testId }: { value: S; onChange: (s: S) => void; testId: string }) {
  const project = projectPath();
  return (
    <div class="row small" role="radiogroup" aria-label="Escopo" data-testid={testId}>
      {(["user", "project"] as S[]).map((s) => (
        <label key={s} class="check">
          <input type="radio" checked={value === s} disabled={s === "project" && !project} onChange={() => onChange(s)} data-testid={`${testId}-${s}`} />
          {s === "user" ? "Usuário" : "Projeto"}
        </label>
      ))}
    </div>
  );
}

export function Warnings({ items, testId }: { items: string[]; testId?: string }) {
  if (items.length === 0) return null;
  return (
    <ul class="manager-warnings" data-testid={testId}>
      {items.map((w, i) => (
        <li key={i} class="warn">
          {w}
        </li>
      ))}
    </ul>
  );
}
