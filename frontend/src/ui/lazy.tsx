// Views loaded on first use: the manager's pages and the side panel's are
// not part of the script the window parses before its first paint. Until
// its module is there a view shows a line saying so (a failed load, the
// error's text).
//
//   const GitPanel = lazyView(() => import("./Git").then((m) => m.GitPanel));
//   <GitPanel />
import type { ComponentType, JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { errorText } from "../client/api";

export function lazyView<P extends JSX.IntrinsicAttributes>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  let view: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  return function Lazy(props: P) {
    const [failed, setFailed] = useState<string | null>(null);
    const [, setLoaded] = useState(view !== null);
    useEffect(() => {
      if (view) return;
      let live = true;
      loading ??= load();
      loading.then(
        (loaded) => {
          view = loaded;
          if (live) setLoaded(true);
        },
        (error) => {
          loading = null;
          if (live) setFailed(errorText(error));
        },
      );
      return () => {
        live = false;
      };
    }, []);
    if (view) {
      const View = view;
      return <View {...props} />;
    }
    return failed ? (
      <p class="error-text" role="alert">
        {failed}
      </p>
    ) : (
      <p class="muted" data-testid="view-loading">
        Carregando…
      </p>
    );
  };
}
