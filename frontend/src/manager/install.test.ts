import { describe, expect, it } from "vitest";
import { bytesText, installFailureText, installFraction, noInstallerHere, phaseText } from "./install";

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

describe("an installation's failure in Portuguese", () => {
  it.each([
    [
      "não foi possível consultar o release oficial do Vund: error sending request for url (https://api.github.com/repos/olvane/vund/releases/latest): Could not resolve host: api.github.com",
      "não foi possível consultar o release oficial do Vund: o endereço api.github.com não foi encontrado; o computador parece estar sem internet.",
    ],
    [
      "não foi possível baixar o binário oficial do Vund: error sending request for url (https://x): Failed to connect to x port 443: Connection refused",
      "não foi possível baixar o binário oficial do Vund: o servidor recusou a conexão ou está fora do ar.",
    ],
    [
      "não foi possível consultar o release oficial do Vund: HTTP status client error (404 Not Found) for url (https://x)",
      "não foi possível consultar o release oficial do Vund: o servidor respondeu com o erro HTTP 404.",
    ],
    ["a verificação SHA-256 do Vund falhou; o arquivo não foi instalado", "a verificação SHA-256 do Vund falhou; o arquivo não foi instalado"],
  ])("%s", (error, text) => expect(installFailureText(error)).toBe(text));
});

describe("whether an update can be looked for", () => {
  it.each([
    [null, false],
    ["O aplicativo está na versão mais recente.", false],
    ["Não há instalador oficial para linux/x86_64.", true],
  ])("%s", (check, none) => expect(noInstallerHere(check)).toBe(none));
});
