// The words of the prompts the page sends the agent's extensions ("/studio-goal …"):
// texts travel in base64, so that no word of the user's can read as an
// option, and a retried prompt carries the same idempotency key.
//
//   base64Text("olá")          // "b2zDoQ=="
//   idemKey("a1b2-c3d4:5")     // "a1b2-c3d45"

// UTF-8 text as standard base64, as the extension's options carry it.
export function base64Text(value: string): string {
  const bytes = new TextEncoder().encode(value);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// An idempotency key: 1 to 128 letters, digits, "_" or "-".
export function idemKey(seed: string): string {
  return seed.replace(/[^A-Za-z0-9_-]/g, "").slice(0, 128) || "k";
}
