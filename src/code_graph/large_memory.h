// Memory for the large arrays of a built graph (hundreds of megabytes for a
// graph file near its size limit), asked of the kernel on transparent huge
// pages where it offers them: a fresh array is then faulted in 2 MiB at a
// time instead of 4 KiB, which is most of the cost of building a large
// graph where page faults are dear (virtual machines). A large array grows
// by remapping its pages, so growing neither copies nor clears them again.
// Small arrays keep the ordinary allocator.
//
//   LargeArray<Edge> edges;     // push_back, size, [], begin/end, like a vector
//   LargeBlock block(4 << 20);  // raw bytes, released with the block
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace tarvo::code_graph {

// From this size on memory is mapped on its own.
inline constexpr size_t kLargeBytes = size_t{2} << 20;

// `bytes` (at least kLargeBytes) of zeroed memory, or nullptr.
void* map_large(size_t bytes);
// `memory` of `bytes` grown to `grown` bytes, its content kept; nullptr
// (and `memory` left as it was) when the kernel refuses.
void* remap_large(void* memory, size_t bytes, size_t grown);
void unmap_large(void* memory, size_t bytes);

// A vector of plain values that lives in large memory once it is big.
template <class T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  LargeArray() = default;
  explicit LargeArray(size_t count, const T& value = T{}) { assign(count, value); }
  LargeArray(LargeArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  LargeArray& operator=(LargeArray&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;
  ~LargeArray() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t at) { return data_[at]; }
  const T& operator[](size_t at) const { return data_[at]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void push_back(const T& value) {
    if (size_ == capacity_) reserve(std::max<size_t>(16, capacity_ * 2));
    new (data_ + size_++) T(value);
  }
  void assign(size_t count, const T& value) {
    reserve(count);
    std::fill(data_, data_ + count, value);
    size_ = count;
  }
  void resize(size_t count) {
    reserve(count);
    if (count > size_) std::fill(data_ + size_, data_ + count, T{});
    size_ = count;
  }
  void reserve(size_t count) {
    if (count <= capacity_) return;
    const size_t bytes = count * sizeof(T);
    void* grown;
    if (bytes < kLargeBytes) {
      grown = std::realloc(data_, bytes);
    } else if (capacity_ * sizeof(T) >= kLargeBytes) {
      grown = remap_large(data_, capacity_ * sizeof(T), bytes);
    } else {
      grown = map_large(bytes);
      if (grown != nullptr && size_ > 0) std::copy(data_, data_ + size_, static_cast<T*>(grown));
      if (grown != nullptr) std::free(data_);
    }
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = count;
  }

  bool operator==(const LargeArray& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

 private:
  void release() {
    if (capacity_ * sizeof(T) >= kLargeBytes) {
      unmap_large(data_, capacity_ * sizeof(T));
    } else {
      std::free(data_);
    }
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// One block of raw bytes that stays where it is until released.
class LargeBlock {
 public:
  explicit LargeBlock(size_t bytes);
  LargeBlock(LargeBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  LargeBlock& operator=(LargeBlock&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;
  ~LargeBlock();

  char* data() const { return data_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tarvo::code_graph
