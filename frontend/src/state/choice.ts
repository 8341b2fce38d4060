// A set of chosen keys (files to restore, skills or servers to import) with
// one checkbox's change applied; the set given is left as it is.
export function withChoice<K>(chosen: ReadonlySet<K>, key: K, on: boolean): Set<K> {
  const next = new Set(chosen);
  if (on) next.add(key);
  else next.delete(key);
  return next;
}
