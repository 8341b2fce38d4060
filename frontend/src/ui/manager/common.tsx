// Pieces the manager's pages share: the picker of the project that
// project-scoped lists use, the scope switch and a list of warnings.
import { catalog } from "../../state/app";
import { managerProject, projectPath } from "../../state/manager";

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
