// The agent's model list, asked once per agent binary and shared.
import { api, parseModelCatalog } from "../client/api";

type Model = { id: string; name: string; provider: string };
const cache = { binary: null as string | null, list: null as Promise<Model[]> | null };

export function modelList(binary: string): Promise<Model[]> {
  if (!cache.list || cache.binary !== binary) {
    cache.binary = binary;
    cache.list = api.listModels(binary).then(parseModelCatalog);
    cache.list.catch(() => (cache.list = null));
  }
  return cache.list;
}
