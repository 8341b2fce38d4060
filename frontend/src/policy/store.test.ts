// The permission editor's answers come back while the user goes on: an
// answer stands only for what was asked, so an edit made meanwhile is kept
// (and still unsaved), and a policy read or saved for one project never
// shows under another chosen meanwhile.
import { afterEach, describe, expect, it } from "vitest";
import { useBridge } from "../client/bridge";
import type { PermissionPolicy } from "../client/policy_types";
import { changePolicy, loadPolicy, newPolicyStore, savePolicy } from "./store";

const policyOf = (shell: "ask" | "allow" | "deny"): PermissionPolicy => ({
  defaults: { read: "ask", edit: "ask", shell, network: "ask", mcp: "ask", delegate: "ask", other: "ask" },
  preset: "personalizado",
  roles: {},
  rules: [],
  version: 1,
});

// Calls answered only when the test says so, in the order it chooses.
function heldBridge() {
  const held: { cmd: string; path: string; request: { loaded?: PermissionPolicy }; answer: (value: unknown) => void }[] = [];
  useBridge({
    invoke: (cmd, args) =>
      new Promise((answer) => {
        const request = (args as { request: { projectPath: string; policy?: PermissionPolicy; loaded?: PermissionPolicy } }).request;
        held.push({ cmd, path: request.projectPath, request, answer: (value) => answer(value ?? request.policy) });
      }),
    listen: async () => () => {},
  });
  return held;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the permission editor's answers", () => {
  afterEach(() => useBridge(null));

  it("keep an edit made while the save ran, still unsaved", async () => {
    const held = heldBridge();
    const store = newPolicyStore("/a");
    changePolicy(store, policyOf("allow"));
    const saving = savePolicy(store);
    changePolicy(store, policyOf("deny"));
    held[0].answer(undefined);
    await saving;
    expect(store.policy.value?.defaults.shell).toBe("deny");
    expect(store.dirty.value).toBe(true);
  });

  it("never show a saved policy under another project chosen meanwhile", async () => {
    const held = heldBridge();
    const store = newPolicyStore("/a");
    changePolicy(store, policyOf("allow"));
    const saving = savePolicy(store);
    store.projectPath.value = "/b";
    const loading = loadPolicy(store);
    held.find((c) => c.cmd === "get_permission_policy")!.answer(policyOf("ask"));
    await loading;
    held.find((c) => c.cmd === "save_permission_policy")!.answer(undefined);
    await saving;
    expect(store.projectPath.value).toBe("/b");
    expect(store.policy.value?.defaults.shell).toBe("ask");
    expect(store.dirty.value).toBe(false);
  });

  it("never show a policy read for a project no longer chosen", async () => {
    const held = heldBridge();
    const store = newPolicyStore("/a");
    const first = loadPolicy(store);
    store.projectPath.value = "/b";
    const second = loadPolicy(store);
    held[1].answer(policyOf("ask"));
    await second;
    held[0].answer(policyOf("allow"));
    await first;
    await settle();
    expect(store.policy.value?.defaults.shell).toBe("ask");
  });
});

describe("the permission editor's saves", () => {
  afterEach(() => useBridge(null));

  it("send each save with the policy it replaces, as read or as last saved", async () => {
    const held = heldBridge();
    const sent = () => held.at(-1)?.request.loaded;
    const store = newPolicyStore("/a");
    const loading = loadPolicy(store);
    held[0].answer(policyOf("ask"));
    await loading;
    changePolicy(store, policyOf("allow"));
    let saving = savePolicy(store);
    expect(sent()).toEqual(policyOf("ask"));
    held[1].answer(undefined);
    await saving;
    changePolicy(store, policyOf("deny"));
    saving = savePolicy(store);
    expect(sent()).toEqual(policyOf("allow"));
    held[2].answer(undefined);
    await saving;
  });

  it("run a save made while another runs after it, naming what that one wrote", async () => {
    const held = heldBridge();
    const store = newPolicyStore("/a");
    const loading = loadPolicy(store);
    held[0].answer(policyOf("ask"));
    await loading;
    changePolicy(store, policyOf("allow"));
    const first = savePolicy(store);
    changePolicy(store, policyOf("deny"));
    const second = savePolicy(store);
    await settle();
    expect(held.length).toBe(2);
    held[1].answer(undefined);
    await first;
    await settle();
    expect(held.length).toBe(3);
    expect(held[2].request.loaded).toEqual(policyOf("allow"));
    held[2].answer(undefined);
    await second;
    expect(store.dirty.value).toBe(false);
  });

  it("ask before replacing a policy changed since it was read, and then replace the one read now", async () => {
    const CHANGED = "A política de permissões mudou desde que foi aberta (uma permissão dada ao agente ou outra janela). Nada foi salvo; abra a política de novo para ver a versão atual.";
    const granted = { ...policyOf("ask"), rules: [{ capability: "shell" as const, match: "npm test", decision: "allow" as const, createdAt: 7 }] };
    const calls: { cmd: string; loaded?: PermissionPolicy }[] = [];
    useBridge({
      invoke: async (cmd, args) => {
        const request = (args as { request: { policy?: PermissionPolicy; loaded?: PermissionPolicy } }).request;
        calls.push({ cmd, loaded: request.loaded });
        if (cmd === "get_permission_policy") return granted;
        if (JSON.stringify(request.loaded) !== JSON.stringify(granted)) throw CHANGED;
        return request.policy;
      },
      listen: async () => () => {},
    });
    const store = newPolicyStore("/a");
    store.loaded.value = policyOf("ask");
    changePolicy(store, policyOf("deny"));
    let asked = 0;
    await savePolicy(store, async () => (asked++, false));
    expect(asked).toBe(1);
    expect(store.dirty.value).toBe(true);
    await savePolicy(store, async () => true);
    expect(calls.map((c) => c.cmd)).toEqual(["save_permission_policy", "save_permission_policy", "get_permission_policy", "save_permission_policy"]);
    expect(calls[3].loaded).toEqual(granted);
    expect(store.dirty.value).toBe(false);
  });
});
