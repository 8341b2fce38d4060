// Other coding command-line tools.
// commands.test.ts checks them against the native declarations.

export interface DirectTool {
  id: string;
  name: string;
  kind: "cli";
  available: boolean;
}
