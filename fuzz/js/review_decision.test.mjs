// Seeds and seeded mutations of the review_decision fuzz driver (fuzz/js/targets/review_decision.mjs).
import { replayTarget } from "./replay.mjs";

await replayTarget("review_decision");
