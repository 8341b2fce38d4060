// Builder batches: run one (the answer comes when the batch has ended),
// read its progress and its stored state, ask it to stop, and follow its
// progress events.
import type { BuilderCommands, BuilderEvents, BuilderIdentity } from "./commands";
import type { BuilderRequest } from "./builder_types";
import { commandsOf, eventsOf } from "./typed";

const call = commandsOf<BuilderCommands>();

export const builderApi = {
  run: (request: BuilderRequest) => call("run_parallel_builder_batch", { request }),
  progress: (id: BuilderIdentity) => call("get_parallel_builder_progress", { goalId: id.goalId, requestedAt: id.requestedAt }),
  cancel: (id: BuilderIdentity) => call("cancel_parallel_builder_batch", { goalId: id.goalId, requestedAt: id.requestedAt }),
  receipt: (id: BuilderIdentity) => call("get_parallel_builder_batch_receipt", { goalId: id.goalId, requestedAt: id.requestedAt }),
};

export const builderEvents = { on: eventsOf<BuilderEvents>() };
