// The editor module, loaded once on first use.
type Module = typeof import("./codemirror");
let loading: Promise<Module> | null = null;

export function loadEditor(): Promise<Module> {
  loading ??= import("./codemirror");
  return loading;
}

// The language of a file by its extension, for versions that git shows.
export function languageOfPath(path: string): string | null {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : null;
}
