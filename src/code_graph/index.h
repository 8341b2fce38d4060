// Building the graph from its records: first id wins, links whose ends
// name no node are dropped, and the community tables are sorted so that the
// built graph does not depend on the order tables are walked in.
//
//   auto graph = read_indexed_graph(source);   // streamed: no record is kept
//   IndexedGraph same = index_graph(raw);      // from records already read
#pragma once

#include <expected>

#include "code_graph/graph.h"
#include "code_graph/reader.h"

namespace tarvo::code_graph {

IndexedGraph index_graph(RawGraph raw);

// Reads and builds at once: the file is read on a thread of its own while
// the calling thread turns each node into a Node as it comes, and each link
// into an Edge as soon as the node list is complete.
std::expected<IndexedGraph, ReadError> read_indexed_graph(const ByteSource& source, size_t buffer_size = kReadBuffer);

}  // namespace tarvo::code_graph
