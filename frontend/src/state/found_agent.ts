// The agent that the last probe found (Settings' test of a path, an
// install), or null when none was, or a chat's start has since found none.
import { signal } from "@preact/signals";
import type { FoundAgent } from "../agent/probe";

export const foundAgent = signal<FoundAgent | null>(null);
