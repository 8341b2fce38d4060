import { describe, expect, it } from "vitest";
import { bytesText, installFraction, phaseText } from "./install";

describe("install progress", () => {
  it.each([
    [null, 0],
    [{ stage: "checking", message: "", downloadedBytes: null, totalBytes: null }, 0],
    [{ stage: "downloading", message: "", downloadedBytes: 50, totalBytes: 100 }, 0.375],
    [{ stage: "downloading", message: "", downloadedBytes: 50, totalBytes: null }, 0.25],
    [{ stage: "verifying", message: "", downloadedBytes: 100, totalBytes: 100 }, 0.5],
    [{ stage: "done", message: "", downloadedBytes: null, totalBytes: null }, 1],
  ] as const)("fraction of %j", (progress, fraction) => expect(installFraction(progress)).toBeCloseTo(fraction));

  it("shows bytes when known", () => {
    expect(bytesText({ stage: "downloading", message: "", downloadedBytes: 1048576, totalBytes: 2097152 })).toBe("1.0 de 2.0 MiB");
    expect(bytesText({ stage: "checking", message: "", downloadedBytes: null, totalBytes: null })).toBeNull();
  });

  it("names the updater's phases", () => {
    const status = { requestId: null, phase: "idle", downloadedBytes: 0, totalBytes: null, recordId: null, notice: null, scheduled: false, verified: false, error: null };
    expect(phaseText(status)).toBe("Nenhuma atualização pendente.");
    expect(phaseText({ ...status, phase: "novo" })).toBe("novo");
  });
});
