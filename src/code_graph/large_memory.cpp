#include "code_graph/large_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace tarvo::code_graph {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t rounded(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// `size` bytes (a multiple of kHugePage) of address space on a huge-page
// boundary: one huge page more is mapped and the ends are given back.
void* map_aligned(size_t size) {
  void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const uintptr_t tail = aligned + size;
  const uintptr_t end = start + size + kHugePage;
  if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
  // Only a hint: without huge pages the memory is the same, in small pages.
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* map_large(size_t bytes) { return map_aligned(rounded(bytes)); }

void* remap_large(void* memory, size_t bytes, size_t grown) {
  const size_t size = rounded(bytes);
  const size_t wanted = rounded(grown);
  if (wanted <= size) return memory;
  // The pages move to a new aligned place as they are, without a copy.
  void* target = map_aligned(wanted);
  if (target == nullptr) return nullptr;
  void* moved = ::mremap(memory, size, wanted, MREMAP_MAYMOVE | MREMAP_FIXED, target);
  if (moved == MAP_FAILED) {
    ::munmap(target, wanted);
    return nullptr;
  }
  ::madvise(moved, wanted, MADV_HUGEPAGE);
  return moved;
}

void unmap_large(void* memory, size_t bytes) {
  if (memory != nullptr) ::munmap(memory, rounded(bytes));
}

LargeBlock::LargeBlock(size_t bytes) : size_(bytes < kLargeBytes ? bytes : rounded(bytes)) {
  if (bytes < kLargeBytes) {
    data_ = new char[bytes];
  } else {
    data_ = static_cast<char*>(map_large(bytes));
    if (data_ == nullptr) throw std::bad_alloc();
  }
}

LargeBlock::~LargeBlock() {
  if (data_ == nullptr) return;
  if (size_ < kLargeBytes) {
    delete[] data_;
  } else {
    unmap_large(data_, size_);
  }
}

}  // namespace tarvo::code_graph
