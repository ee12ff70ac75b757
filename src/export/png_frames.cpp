#include "export/png_frames.h"

#include <spng.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>

namespace marquee::exports {

namespace {

// The encoder asks for the same blocks for every frame of one size: its
// context, the deflate window and hash tables, the row buffers. Handing
// freed blocks back out instead of returning them to the system saves
// their allocation and, for the large ones, the fresh pages the system
// would map and zero for each frame. The pool belongs to the thread,
// since the encoder's allocation functions take no pointer of ours.
class BlockPool {
 public:
  ~BlockPool() {
    for (Block* b : free_)
      if (b != nullptr) std::free(b);
  }

  void* allocate(size_t size) {
    // The smallest free block that holds size.
    Block** best = nullptr;
    for (Block*& b : free_)
      if (b != nullptr && b->capacity >= size &&
          (best == nullptr || b->capacity < (*best)->capacity))
        best = &b;
    if (best != nullptr) {
      Block* b = *best;
      *best = nullptr;
      return b->data();
    }
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (b == nullptr) return nullptr;
    b->capacity = size;
    return b->data();
  }

  void release(void* p) {
    if (p == nullptr) return;
    Block* b = Block::of(p);
    for (Block*& slot : free_)
      if (slot == nullptr) {
        slot = b;
        return;
      }
    std::free(b);
  }

  void* resize(void* p, size_t size) {
    if (p == nullptr) return allocate(size);
    Block* b = Block::of(p);
    if (b->capacity >= size) return p;
    void* bigger = allocate(size);
    if (bigger == nullptr) return nullptr;
    std::memcpy(bigger, p, b->capacity);
    release(p);
    return bigger;
  }

 private:
  struct alignas(std::max_align_t) Block {
    size_t capacity;
    void* data() { return this + 1; }
    static Block* of(void* p) { return static_cast<Block*>(p) - 1; }
  };
  // Room for every block that one encode holds at once.
  std::array<Block*, 32> free_{};
};

thread_local BlockPool t_pool;

void* pool_malloc(size_t size) { return t_pool.allocate(size); }
void* pool_realloc(void* p, size_t size) { return t_pool.resize(p, size); }
void* pool_calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* p = t_pool.allocate(count * size);
  if (p != nullptr) std::memset(p, 0, count * size);
  return p;
}
void pool_free(void* p) { t_pool.release(p); }

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Appends what the encoder writes to the file in memory.
int append_to(spng_ctx*, void* user, void* bytes, size_t length) {
  auto* png = static_cast<std::vector<uint8_t>*>(user);
  const auto* p = static_cast<const uint8_t*>(bytes);
  png->insert(png->end(), p, p + length);
  return 0;
}

// Level 1 of deflate: an indexed frame is long runs of a few entries, which
// the fastest level already packs well, and a run makes hundreds of frames
// a second. Indexed rows are not filtered: the differences of palette
// entries mean nothing, and filtering only costs time.
constexpr int k_compression_level = 1;

}  // namespace

PixelAspect native_pixel_aspect(uint32_t width, uint32_t height) {
  // A pixel of a width x height frame on a 4:3 picture is (4 / width) wide
  // and (3 / height) tall; pixels per unit go the other way.
  uint32_t x = 3 * width, y = 4 * height;
  const uint32_t d = std::gcd(x, y);
  if (d == 0) return {};
  return {x / d, y / d};
}

bool PngFrameEncoder::encode(const hw::Frame& frame, std::string& error) {
  frame_to_indexed(frame, native_);
  if (scale_ != 0)
    scaler_.scale(native_, scale_ * k_scale_unit_width, scale_ * k_scale_unit_height, scaled_);
  const IndexedImage& image = this->image();

  png_.clear();
  spng_alloc alloc{pool_malloc, pool_realloc, pool_calloc, pool_free};
  std::unique_ptr<spng_ctx, SpngFree> ctx{spng_ctx_new2(&alloc, SPNG_CTX_ENCODER)};
  if (!ctx) {
    error = "out of memory for the PNG encoder";
    return false;
  }
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  spng_plte plte{};
  plte.n_entries = 256;
  for (size_t i = 0; i < 256; ++i)
    plte.entries[i] = {image.palette[i][0], image.palette[i][1], image.palette[i][2], 255};
  spng_ctx* c = ctx.get();
  int err = spng_set_png_stream(c, append_to, &png_);
  if (!err) err = spng_set_option(c, SPNG_IMG_COMPRESSION_LEVEL, k_compression_level);
  if (!err) err = spng_set_option(c, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
  if (!err) err = spng_set_ihdr(c, &ihdr);
  if (!err) err = spng_set_plte(c, &plte);
  if (!err && scale_ == 0) {
    const PixelAspect aspect = native_pixel_aspect(image.width, image.height);
    spng_phys phys{aspect.per_unit_x, aspect.per_unit_y, 0};
    err = spng_set_phys(c, &phys);
  }
  if (!err)
    err = spng_encode_image(c, image.indices.data(), image.indices.size(), SPNG_FMT_PNG,
                            SPNG_ENCODE_FINALIZE);
  if (err) {
    error = std::string("the PNG encoder failed: ") + spng_strerror(err);
    return false;
  }
  return true;
}

}  // namespace marquee::exports
