// The code-graph explorer beside the chat: an overview of the project's
// largest communities and their links, a search with ranked results, a
// community's members and a node's neighbourhood. A node's label explores
// its neighbourhood; its file opens in the editor at the node's line.
import { useEffect } from "preact/hooks";
import type { GraphEdgeSummary, GraphNodeSummary, GraphView } from "../client/graph_types";
import { communityName, fileTarget, namedLinks, noIndexText, nodeTitle, stepTitle, truncatedNote } from "../graph/model";
import { goBack, graphFor, reload, show, type GraphStore } from "../graph/store";
import { currentProject, openInEditor } from "../state/workspace";
import { countText } from "../text/format";

function NodeRow({ store, node }: { store: GraphStore; node: GraphNodeSummary }) {
  const file = fileTarget(store.root, node);
  return (
    <li class="graph-node" data-testid="graph-node" data-id={node.id}>
      <button class="link" title={nodeTitle(node)} onClick={() => void show(store, { kind: "node", id: node.id })} data-testid="graph-node-open">
        {node.label}
      </button>{" "}
      <span class="muted small">{countText(node.degree, "ligação", "ligações")}</span>{" "}
      {file && (
        <button class="link small path" onClick={() => openInEditor(store.root, file.path, { line: file.line, column: 1 })} data-testid="graph-node-file">
          {file.path}:{file.line}
        </button>
      )}
    </li>
  );
}

function NodeList({ store, nodes }: { store: GraphStore; nodes: GraphNodeSummary[] }) {
  if (nodes.length === 0) return <p class="muted">Nenhum item.</p>;
  return (
    <ul class="graph-nodes">
      {nodes.map((n) => (
        <NodeRow key={n.id} store={store} node={n} />
      ))}
    </ul>
  );
}

function EdgeList({ edges }: { edges: GraphEdgeSummary[] }) {
  return (
    <ul class="graph-edges small" data-testid="graph-edges">
      {edges.map((e, i) => (
        <li key={i} data-testid="graph-edge">
          <code>{e.source}</code> <span class="muted">—{e.relation}→</span> <code>{e.target}</code>
          {e.confidence && <span class="muted"> ({e.confidence})</span>}
        </li>
      ))}
    </ul>
  );
}

function ViewBody({ store, view }: { store: GraphStore; view: GraphView }) {
  switch (view.mode) {
    case "overview": {
      const links = namedLinks(view.communities, view.communityEdges);
      return (
        <>
          <ul class="graph-communities">
            {view.communities.map((c) => (
              <li key={c.id} data-testid="graph-community">
                <button class="link" onClick={() => void show(store, { kind: "community", id: c.id })}>
                  {communityName(c, c.id)}
                </button>{" "}
                <span class="muted small">
                  {countText(c.nodeCount, "nó", "nós")}{c.topFiles.length > 0 ? ` · ${c.topFiles.join(", ")}` : ""}
                </span>
              </li>
            ))}
          </ul>
          {links.length > 0 && <h4>Ligações entre comunidades</h4>}
          <ul class="graph-links small">
            {links.map((l) => (
              <li key={l.key} data-testid="graph-community-link">
                {l.source} ↔ {l.target} <span class="muted">({l.count})</span>
              </li>
            ))}
          </ul>
        </>
      );
    }
    case "community":
      return (
        <>
          {view.community && (
            <p class="muted small">
              {countText(view.community.nodeCount, "nó", "nós")}, {countText(view.community.internalEdges, "ligação interna", "ligações internas")}
            </p>
          )}
          <NodeList store={store} nodes={view.nodes} />
        </>
      );
    case "search":
      return <NodeList store={store} nodes={view.nodes} />;
    case "neighborhood":
      return (
        <>
          <ul class="graph-nodes graph-center">
            <NodeRow store={store} node={view.center} />
          </ul>
          <h4>Vizinhos ({view.total})</h4>
          <NodeList store={store} nodes={view.nodes} />
          <h4>Ligações</h4>
          <EdgeList edges={view.edges} />
        </>
      );
  }
}

// The panel's title and its reload, on every state of the panel.
function GraphHeader({ store }: { store: GraphStore }) {
  return (
    <div class="row">
      <h3 class="grow">Grafo do código</h3>
      <button class="button" disabled={store.loading.value} onClick={() => void reload(store)} data-testid="graph-reload">
        Atualizar
      </button>
    </div>
  );
}

// A project without a graph: said once, with what it would take, and no
// search or steps that could never answer.
function NoIndex({ store, text }: { store: GraphStore; text: string }) {
  return (
    <section class="panel-body" data-testid="graph-panel">
      <GraphHeader store={store} />
      <p class="muted" data-testid="graph-no-index">
        {text}
      </p>
    </section>
  );
}

export function GraphPanel() {
  const project = currentProject.value;
  const root = project?.folderPath ?? null;
  useEffect(() => {
    if (root && !graphFor(root).view.value && !graphFor(root).loading.value) void reload(graphFor(root));
  }, [root]);
  if (!root) return <section class="panel-body"><p class="muted">Abra uma sessão.</p></section>;
  const store = graphFor(root);
  const view = store.view.value;
  const note = view ? truncatedNote(view) : null;
  const missing = noIndexText(store.error.value);
  if (missing) return <NoIndex store={store} text={missing} />;
  const text = store.typed;
  const search = (e: Event) => {
    e.preventDefault();
    if (text.value.trim() !== "") void show(store, { kind: "search", text: text.value });
  };
  return (
    <section class="panel-body" data-testid="graph-panel">
      <GraphHeader store={store} />
      <form class="row" onSubmit={search}>
        <input
          class="grow"
          type="search"
          placeholder="Buscar por nome ou arquivo"
          value={text.value}
          onInput={(e) => (text.value = (e.target as HTMLInputElement).value)}
          data-testid="graph-search"
        />
        <button class="button" type="submit" data-testid="graph-search-submit">
          Buscar
        </button>
      </form>
      <div class="row small">
        <button class="link" disabled={store.back.value.length === 0} onClick={() => void goBack(store)} data-testid="graph-back">
          ← Voltar
        </button>
        <button class="link" onClick={() => void show(store, { kind: "overview" })} data-testid="graph-overview">
          Visão geral
        </button>
      </div>
      <h4 data-testid="graph-title">{stepTitle(store.step.value, view)}</h4>
      {store.loading.value && <p class="muted">Carregando…</p>}
      {store.error.value && (
        <p class="error-text" data-testid="graph-error">
          {store.error.value}
        </p>
      )}
      {view && (
        <>
          <p class="muted small" data-testid="graph-totals">
            {countText(view.totals.nodes, "nó", "nós")}, {countText(view.totals.edges, "ligação", "ligações")}, {countText(view.totals.communities, "comunidade", "comunidades")}
          </p>
          <ViewBody store={store} view={view} />
          {note && (
            <p class="warn small" data-testid="graph-truncated">
              {note}
            </p>
          )}
        </>
      )}
    </section>
  );
}
