// A terminal's colour and cursor sequences taken out of text shown as text.
// The native side has already dropped the control characters themselves
// (the escape byte among them), so what is left of a sequence is its
// printable tail: "[1;32m", "[0m", "[K". Those, with or without their escape
// byte, are removed; a bracket that does not end such a tail stays.
const SEQUENCE = /\x1b?\[[0-9;?]*[A-HJKSTfhlmnsu]/g;

export function withoutTerminalSequences(text: string): string {
  return text.replace(SEQUENCE, "");
}
