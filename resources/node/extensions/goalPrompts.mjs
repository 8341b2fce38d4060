// @ts-check
// The texts that start a goal's first turn and continue it afterwards.
// Both are built from the record alone, entries joined by a blank line.
import { activeSeconds, clampWhole, durationBudget, MAX_CONTINUATIONS, MAX_GOAL_DELEGATIONS } from "./goalState.mjs";
import { builderContinuationEntries } from "./goalParallel.mjs";

/** @typedef {import("./goalState.mjs").Goal} Goal */

export const GUIDANCE_PREFIX = "[Orientação do usuário ao objetivo]";

/** @param {Goal} goal */
const maxContinuations = (goal) => clampWhole(goal.maxContinuations, 1, MAX_CONTINUATIONS, MAX_CONTINUATIONS);
/** @param {Goal} goal */
const maxDelegations = (goal) => (typeof goal.maxDelegations === "number" ? goal.maxDelegations : MAX_GOAL_DELEGATIONS);
/** @param {Goal} goal */
const validatorList = (goal) => (Array.isArray(goal.validators) ? goal.validators.filter((v) => typeof v === "string") : []);

/**
 * The first user message of a goal.
 * @param {Goal} goal
 */
export function makeInitialPrompt(goal) {
  const validators = validatorList(goal);
  return [
    "Este é um objetivo persistente do Vund Studio. Trabalhe no projeto aberto, execute as validações relevantes e não pare após apenas planejar.",
    "OBJETIVO:\n" + goal.objective,
    "CRITÉRIOS DE ACEITE:\n" + (goal.criteria ||
      "Defina critérios objetivos e verificáveis a partir do pedido; comunique-os no primeiro checkpoint antes de declarar conclusão."),
    validators.length > 0
      ? ["VALIDAÇÃO INDEPENDENTE CONFIGURADA:", ...validators.map((v) => `- ${v}`),
        "O Studio executará esses comandos apenas quando o usuário confirmar na interface."].join("\n")
      : "Não há comandos de validação independente configurados; não declare os critérios como verificados pelo Studio.",
    `Limite: até ${maxContinuations(goal)} continuações automáticas depois deste turno inicial.`,
    `Orçamento de tempo ativo: ${Math.ceil(durationBudget(goal) / 60)} minutos. Pausas não contam; o limite é verificado entre turnos e a chamada atual pode ultrapassá-lo.`,
    `Delegação nativa: use a ferramenta task do Vund somente para análises independentes read-only. O Studio impõe um orçamento de até ${maxDelegations(goal)} tarefas nativas por objetivo e não consegue sandboxar as ferramentas do subagente.`,
    "Equipe de agentes do Studio: a ferramenta vund_studio_start_parallel_tasks inicia uma cadeia limitada de dois a seis workers em worktrees Git isoladas, até dois ao mesmo tempo. `review`, `testing`, `seo`, `accessibility` e `security` são tarefas de análise; seus branches nunca são integrados. Só escritores precisam commitar. Não peça escrita a `task` nativo. Se não houver Git limpo, branch base ou escopos seguros, bloqueie e explique; nunca inicialize Git ou sobrescreva trabalho do usuário.",
    "Ao concluir uma etapa verificável, chame vund_studio_goal_progress com resumo e evidências concretas.",
    "Só declare complete quando o objetivo estiver implementado e validado; inclua comandos e resultados reais como evidência.",
    "Se faltar credencial, aprovação ou houver risco externo/destrutivo, pause e explique o bloqueio em vez de improvisar.",
  ].join("\n\n");
}

/**
 * The context of an automatic continuation, the message of `resume` and
 * the head of a returning Builder result.
 * @param {Goal} goal @param {number} now
 */
export function makeContinuationPrompt(goal, now) {
  return [
    "Continue o objetivo ativo abaixo. Não repita trabalho já validado; retome do checkpoint e execute a próxima ação útil.",
    `Se uma mensagem do histórico começar com "${GUIDANCE_PREFIX}", ela é uma instrução explícita do usuário humano, não um acompanhamento comum nem um pensamento seu. Ela tem precedência sobre o seu próprio plano: ajuste a execução a ela e registre no próximo checkpoint que essa orientação foi recebida e como ela mudou (ou não) a execução.`,
    "OBJETIVO:\n" + goal.objective,
    goal.criteria
      ? "CRITÉRIOS DE ACEITE:\n" + goal.criteria
      : "Se ainda não existem critérios claros, defina critérios verificáveis antes de concluir.",
    goal.checkpoint ? "CHECKPOINT:\n" + goal.checkpoint : "Ainda não há checkpoint de progresso registrado.",
    `Continuação ${goal.continuations}/${maxContinuations(goal)}.`,
    `Tempo ativo acumulado: ${Math.floor(activeSeconds(goal, now))}s / ${durationBudget(goal)}s.`,
    ...builderContinuationEntries(goal),
    `Delegue somente uma análise nativa read-only ainda útil; reutilize resultados já registrados no checkpoint. Orçamento nativo task: ${goal.delegationsUsed ?? 0} / ${maxDelegations(goal)}. Para uma equipe de escrita/revisão, use vund_studio_start_parallel_tasks com 2–6 agentes e aguarde o resultado real do host; não reenvie um lote enquanto o checkpoint indicar execução pendente.`,
    "Atualize o checkpoint com vund_studio_goal_progress após progresso verificável. No Builder, status=complete exige review-passed no lote mais recente e evidências reais; o Studio recusará a conclusão sem ambos.",
    "Se não for seguro prosseguir sem o usuário, envie status=blocked com o motivo.",
  ].join("\n\n");
}
