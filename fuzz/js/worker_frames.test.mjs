// Seeds and seeded mutations of the worker_frames fuzz driver (fuzz/js/targets/worker_frames.mjs).
import { replayTarget } from "./replay.mjs";

await replayTarget("worker_frames");
