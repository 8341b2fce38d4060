// Files dragged onto the window: the drag events and a dropped file read for a prompt.
// commands.test.ts checks them against the native declarations.

export interface DroppedPromptFile {
  name: string;
  mimeType: string;
  data: string;
  size: number;
}

export interface DropEventPayload {
  paths: string[];
  position: { x: number; y: number };
}
