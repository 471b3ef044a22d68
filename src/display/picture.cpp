/*
 * Keeps each glyph map the sole owner of one memory mapping, with data_ null exactly when size_ is
 * zero.
 */
#include "display/picture.h"

#include <sys/mman.h>

#include <cstring>
#include <new>
#include <utility>

namespace display {
namespace {

std::uint8_t* FreshPages(std::size_t size) {
  // mmap refuses a length of zero, so an empty map holds no pages.
  if (size == 0) return nullptr;
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(pages);
}

}  // namespace

GlyphMap::GlyphMap(std::size_t size) : data_(FreshPages(size)), size_(size) {}

GlyphMap::GlyphMap(const GlyphMap& other) : GlyphMap(other.size_) {
  if (size_ != 0) std::memcpy(data_, other.data_, size_);
}

GlyphMap::GlyphMap(GlyphMap&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

// A copy that throws does so while filling the parameter, before the swap; the parameter's
// destructor then unmaps the old pages.
GlyphMap& GlyphMap::operator=(GlyphMap other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  return *this;
}

GlyphMap::~GlyphMap() {
  if (data_ != nullptr) munmap(data_, size_);
}

bool operator==(const GlyphMap& a, const GlyphMap& b) {
  // Sizes are compared first, so memcmp stays within both maps.
  return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
}

}  // namespace display
