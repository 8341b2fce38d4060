// Seeds and seeded mutations of the safe_worker_reply fuzz driver (fuzz/js/targets/safe_worker_reply.mjs).
import { replayTarget } from "./replay.mjs";

await replayTarget("safe_worker_reply");
