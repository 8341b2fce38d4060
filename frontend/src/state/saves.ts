// Saves of a document the page read earlier and another writer (the agent,
// another window) may have changed since: each names what it replaces.
import { errorText } from "../client/api";
import { hasErrorCode, type ErrorCode } from "../client/error_codes";

interface Turns<K> {
  get(key: K): Promise<unknown> | undefined;
  set(key: K, run: Promise<unknown>): unknown;
  delete(key: K): boolean;
}

// Runs `save` once the save of the same key under way (if any) has ended,
// so that it names what that one wrote, not the document both began from.
export function inTurn<K, T>(turns: Turns<K>, key: K, save: () => Promise<T>): Promise<T> {
  const before = turns.get(key);
  const run = before ? before.then(save) : save();
  turns.set(key, run);
  void run.then(() => turns.get(key) === run && turns.delete(key));
  return run;
}

// The save over `loaded`; one refused with `changed` (the file holds another
// document now) is asked about and, if the user agrees, made over the
// document read then (refused again should it change once more). Nothing
// when declined.
export async function saveOverAsked<D, T>(
  save: (over: D | undefined) => Promise<T>,
  loaded: D | undefined,
  changed: ErrorCode,
  readNow: () => Promise<D>,
  ask: () => Promise<boolean>,
): Promise<T | undefined> {
  try {
    return await save(loaded);
  } catch (error) {
    if (!hasErrorCode(errorText(error), changed)) throw error;
    if (!(await ask())) return undefined;
    return save(await readNow());
  }
}
