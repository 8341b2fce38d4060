// The hints of a first look, above the chat: on the first screen, what the
// "Ambiente local" project is and where the user's own folder goes in (+);
// in a session with nothing in it yet, what can be done there.
import { emptySessionText, firstScreenText, showsFirstScreen } from "../hints/model";
import { defaultFolder, firstScreenDismissed, newProjectFormOpen } from "../hints/store";
import { catalog } from "../state/app";
import { narrow, sidebarShown } from "../state/layout";

// The sidebar's form, shown (with the folded sidebar below 1200 px).
function openNewProjectForm(): void {
  if (narrow.value) sidebarShown.value = true;
  newProjectFormOpen.value = true;
}

export function FirstScreenHint() {
  const folder = defaultFolder.value;
  if (!folder || !showsFirstScreen(catalog.value?.projects ?? [], folder, firstScreenDismissed.value)) return null;
  return (
    <section class="hint first-screen" aria-label="Primeiros passos" data-testid="first-screen">
      {firstScreenText(folder).map((line) => (
        <p key={line}>{line}</p>
      ))}
      <div class="row">
        <button class="button primary small-button" onClick={openNewProjectForm} data-testid="first-screen-new-project">
          Usar uma pasta minha
        </button>
        <button class="button small-button" onClick={() => (firstScreenDismissed.value = true)} data-testid="first-screen-dismiss">
          Entendi
        </button>
      </div>
    </section>
  );
}

export function EmptySessionHint({ folder }: { folder: string | null }) {
  return (
    <section class="hint empty-session" aria-label="O que fazer nesta sessão" data-testid="empty-session">
      {emptySessionText(folder).map((line) => (
        <p key={line}>{line}</p>
      ))}
    </section>
  );
}
