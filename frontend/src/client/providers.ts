// Provider accounts: signing the agent in to a vendor (a polled login job),
// usage quotas, the account list and the local Ollama tool.
import type { ProviderCommands } from "./commands";
import { binaryArg, commandsOf } from "./typed";

const call = commandsOf<ProviderCommands>();
const none = {} as Record<string, never>;

export const providersApi = {
  startLogin: (binary: string | null, provider: string) => call("start_provider_login", { binary: binaryArg(binary), provider }),
  answerLogin: (id: string, value: string) => call("provider_login_input", { id, value }),
  loginStatus: (id: string) => call("provider_login_status", { id }),
  cancelLogin: (id: string) => call("cancel_provider_login", { id }),
  usage: (binary: string | null, force: boolean) => call("get_vendor_usage", { binary: binaryArg(binary), force }),
  accounts: (binary: string | null) => call("get_provider_accounts", { binary: binaryArg(binary) }),
  ollamaStatus: () => call("get_ollama_status", none),
  pullModel: (model: string) => call("pull_ollama_model", { model }),
};
