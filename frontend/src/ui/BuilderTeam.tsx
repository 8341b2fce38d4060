// The Builder controls of the goal form: a team of two to six agents
// (role, model, thinking level, file scope and focus of each) and the
// rounds the team may take; and, on a Builder goal, its round, gate and
// roster.
import { useEffect, useState } from "preact/hooks";
import { BUILDER_ROLES, MAX_MEMBERS, MIN_MEMBERS, member, nextMemberId, type TeamForm, type TeamMember } from "../builder/team";
import type { GoalBuilder } from "../client/goal_types";
import { agentBinary } from "../state/layout";
import { modelList } from "../agent/models";

const GATE_TEXT: Record<string, string> = {
  pending: "aguardando revisão",
  "review-passed": "revisão aprovada",
  "changes-required": "ajustes pedidos",
  blocked: "bloqueado pela revisão",
  "missing-review-verdict": "revisão sem veredito",
};

// The agent's models as "provider/model" keys, for the model fields' suggestions.
function useModelKeys(): string[] {
  const [keys, setKeys] = useState<string[]>([]);
  useEffect(() => {
    let live = true;
    modelList(agentBinary.value).then(
      (list) => live && setKeys(list.filter((m) => m.provider !== "").map((m) => `${m.provider}/${m.id}`)),
      () => live && setKeys([]),
    );
    return () => void (live = false);
  }, []);
  return keys;
}

function MemberRow({ value, index, set, remove }: { value: TeamMember; index: number; set: (m: TeamMember) => void; remove: (() => void) | null }) {
  const field = (key: keyof TeamMember) => (e: { currentTarget: { value: string } }) => set({ ...value, [key]: e.currentTarget.value });
  return (
    <li class="builder-member" data-testid="builder-member">
      <div class="builder-member-line">
        <input class="field" aria-label={`ID do participante ${index + 1}`} value={value.id} onInput={field("id")} data-testid="builder-member-id" />
        <select class="field" aria-label={`Papel do participante ${index + 1}`} value={value.role} onChange={field("role")} data-testid="builder-member-role">
          {BUILDER_ROLES.map((r) => (
            <option key={r.id} value={r.id}>
              {r.label}
              {r.kind === "writer" ? " (escreve)" : r.kind === "review" ? " (revisa)" : " (analisa)"}
            </option>
          ))}
        </select>
        <input class="field" list="builder-models" placeholder="modelo padrão" aria-label={`Modelo do participante ${index + 1}`} value={value.model} onInput={field("model")} data-testid="builder-member-model" />
        <input class="field builder-thinking" placeholder="auto" aria-label={`Pensamento do participante ${index + 1}`} value={value.thinking} onInput={field("thinking")} data-testid="builder-member-thinking" />
        {remove && (
          <button type="button" class="icon-button" aria-label={`Remover o participante ${index + 1}`} onClick={remove} data-testid="builder-member-remove">
            ×
          </button>
        )}
      </div>
      <input class="field" placeholder="Foco deste agente" aria-label={`Foco do participante ${index + 1}`} value={value.objective} onInput={field("objective")} data-testid="builder-member-objective" />
      <input class="field code-field" placeholder="Escopo: src/app, docs (opcional)" aria-label={`Escopo do participante ${index + 1}`} value={value.scope} onInput={field("scope")} data-testid="builder-member-scope" />
    </li>
  );
}

// The team part of the goal form.
export function BuilderTeamFields({ team, set }: { team: TeamForm; set: (team: TeamForm) => void }) {
  const keys = useModelKeys();
  const members = team.members;
  const put = (index: number, m: TeamMember) => set({ ...team, members: members.map((old, i) => (i === index ? m : old)) });
  const add = () => set({ ...team, members: [...members, member(nextMemberId(team, "testing"), "testing")] });
  return (
    <fieldset class="goal-block builder-team" data-testid="builder-team">
      <label class="goal-check">
        <input type="checkbox" checked={team.enabled} onChange={(e) => set({ ...team, enabled: e.currentTarget.checked })} data-testid="builder-team-enabled" />
        <span>Executar como equipe Builder (agentes em worktrees isoladas, com revisão independente)</span>
      </label>
      {team.enabled && (
        <>
          <label class="goal-field">
            <span class="small">Rodadas (1 a 3)</span>
            <input class="field" type="number" min={1} max={3} value={team.maxRounds} onInput={(e) => set({ ...team, maxRounds: e.currentTarget.valueAsNumber })} data-testid="builder-rounds" />
          </label>
          <datalist id="builder-models">
            {keys.map((k) => (
              <option key={k} value={k} />
            ))}
          </datalist>
          <ul class="builder-members">
            {members.map((m, i) => (
              <MemberRow key={i} value={m} index={i} set={(next) => put(i, next)} remove={members.length > MIN_MEMBERS ? () => set({ ...team, members: members.filter((_, j) => j !== i) }) : null} />
            ))}
          </ul>
          {members.length < MAX_MEMBERS && (
            <button type="button" class="button" onClick={add} data-testid="builder-member-add">
              Adicionar participante
            </button>
          )}
          <p class="muted small">O primeiro lote começa assim que o objetivo é iniciado; o modelo só entra em cena quando os pareceres voltarem.</p>
        </>
      )}
    </fieldset>
  );
}

// A Builder goal's round, gate and roster.
export function BuilderSummary({ builder }: { builder: GoalBuilder }) {
  return (
    <div class="goal-block" data-testid="builder-summary" data-gate={builder.lastGate}>
      <strong class="small">
        Builder: rodada {builder.roundsUsed} de {builder.maxRounds} · {GATE_TEXT[builder.lastGate] ?? builder.lastGate}
      </strong>
      <ul class="goal-evidence">
        {builder.roster.map((p) => (
          <li key={p.id}>
            <code>{p.id}</code> · {BUILDER_ROLES.find((r) => r.id === p.role)?.label ?? p.role} · {p.model || "modelo padrão"} · {p.thinking || "auto"}
            {p.scope.length > 0 && <span class="muted"> · {p.scope.join(", ")}</span>}
          </li>
        ))}
      </ul>
    </div>
  );
}
