// Project files. `relative_path` and `content_base64` are the wire's own
// snake_case keys.
// commands.test.ts checks them against the native declarations.

// Project files. `relative_path` and `content_base64` are the wire's own
// snake_case keys.
export type FileKind = "directory" | "markdown" | "pdf" | "image" | "archive" | "text" | "unknown";

export interface ProjectFileEntry {
  name: string;
  relative_path: string;
  kind: FileKind;
  size: number | null;
  extension: string | null;
}

export interface ProjectFileListing {
  path: string;
  entries: ProjectFileEntry[];
  truncated: boolean;
}

export interface ProjectFileData {
  name: string;
  relative_path: string;
  kind: Exclude<FileKind, "directory">;
  language: string | null;
  size: number;
  text: string | null;
  content_base64: string | null;
}
