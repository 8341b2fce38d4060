import { afterEach, describe, expect, it, vi } from "vitest";
import type { SessionRecord } from "../client/catalog_types";
import { catalog, notices } from "./app";
import { announceApproval, settleApproval } from "./approvals";

const session = (id: string, title: string) => ({ id, title }) as SessionRecord;

afterEach(() => {
  vi.useRealTimers();
  notices.value = [];
  catalog.value = null;
});

describe("a question waiting in a session not on screen", () => {
  it("is announced until it is answered or its session opened, with a way to open it", () => {
    vi.useFakeTimers();
    catalog.value = {
      projects: [{ id: "p", name: "P", folderPath: "/p", folderAvailable: true, createdAt: 1, updatedAt: 1, lastOpenedAt: 1, archivedAt: null, spaceId: null, sessions: [session("s1", "Refatoração"), session("s2", "Testes")] }],
      spaces: [],
      projectCount: 1,
      sessionCount: 2,
    };
    const open = vi.fn();
    announceApproval("s1", open);
    announceApproval("s2", () => {});
    announceApproval("s3", () => {});
    // Warnings go by themselves after a while; these stay.
    vi.advanceTimersByTime(60_000);
    expect(notices.value.map((n) => [n.kind, n.text, n.scope, n.action?.label])).toEqual([
      ["warning", 'A sessão "Refatoração" aguarda sua aprovação.', "approval:s1", "Abrir a sessão"],
      ["warning", 'A sessão "Testes" aguarda sua aprovação.', "approval:s2", "Abrir a sessão"],
      ["warning", "Outra sessão aguarda sua aprovação.", "approval:s3", "Abrir a sessão"],
    ]);
    notices.value[0].action?.run();
    expect(open).toHaveBeenCalledOnce();
    settleApproval("s2");
    settleApproval("s3");
    expect(notices.value.map((n) => n.scope)).toEqual(["approval:s1"]);
  });
});
