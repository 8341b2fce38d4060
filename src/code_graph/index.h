// Building the graph from the raw records: first id wins, links whose ends
// name no node are dropped, and the community tables are sorted so that the
// built graph does not depend on the order tables are walked in.
#pragma once

#include "code_graph/graph.h"
#include "code_graph/reader.h"

namespace tarvo::code_graph {

IndexedGraph index_graph(RawGraph raw);

}  // namespace tarvo::code_graph
