// The first palette, from libimagequant.
#include <libimagequant.h>

#include <memory>

#include "fit/stages.h"

namespace zelmot::fit {
namespace {

// These deleters let unique_ptr own the library's C handles, so they are released on the throwing
// paths too.
struct AttrFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
};
struct HistFree {
  void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
};
struct ImageFree {
  void operator()(liq_image* p) const { liq_image_destroy(p); }
};
struct ResultFree {
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

std::unique_ptr<liq_attr, AttrFree> attrFor(int colours) {
  std::unique_ptr<liq_attr, AttrFree> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), colours) != LIQ_OK) {
    throw AssetError("libimagequant refused " + std::to_string(colours) + " colours");
  }
  // The DAC has 6 bits a component.
  liq_set_min_posterization(attr.get(), 2);
  return attr;
}

// libimagequant is given RGBA, so each three bytes gain an alpha of 255.
std::vector<std::uint8_t> opaque(std::span<const std::uint8_t> rgb) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(rgb.size() / 3 * 4);
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  }
  return rgba;
}

// The palette belongs to the result, so the entries are copied out before the result is destroyed.
std::vector<Rgb> paletteOf(liq_result* result) {
  const liq_palette* pal = liq_get_palette(result);
  std::vector<Rgb> colours;
  for (unsigned i = 0; i < pal->count; ++i) {
    colours.push_back({pal->entries[i].r, pal->entries[i].g, pal->entries[i].b});
  }
  return colours;
}

}  // namespace

std::vector<Rgb> quantise(const Framed& picture, std::span<const Rgb> sprite, double spriteWeight,
                          int colours, bool keepBlackFree) {
  // Black takes an entry that is dropped again below, so one more is asked for: 16 colours become
  // 17.
  auto attr = attrFor(colours + (keepBlackFree ? 1 : 0));
  std::unique_ptr<liq_histogram, HistFree> hist(liq_histogram_create(attr.get()));
  // The image refers to this buffer instead of copying it. Declared before the image, it is also
  // destroyed after it.
  std::vector<std::uint8_t> rgba = opaque(picture.rgb);
  std::unique_ptr<liq_image, ImageFree> image(liq_image_create_rgba(
      attr.get(), rgba.data(), static_cast<int>(trailer::kPictureWidth),
      static_cast<int>(trailer::kPictureHeight), 0));
  if (!hist || !image || liq_histogram_add_image(hist.get(), attr.get(), image.get()) != LIQ_OK) {
    throw AssetError("libimagequant cannot read the picture");
  }
  if (!sprite.empty()) {
    std::vector<liq_histogram_entry> entries;
    for (const Rgb& c : sprite) {
      // Histogram counts are whole numbers, so the weight is rounded: 1 stays 1, and anything
      // below 0.5 becomes 0.
      entries.push_back({{c[0], c[1], c[2], 255}, static_cast<unsigned>(spriteWeight + 0.5)});
    }
    liq_histogram_add_colors(hist.get(), attr.get(), entries.data(),
                             static_cast<int>(entries.size()), 0);
  }
  // A fixed black keeps the quantiser from spending its other entries near black, which makeSlots
  // provides as slot 0 anyway.
  if (keepBlackFree) liq_histogram_add_fixed_color(hist.get(), {0, 0, 0, 255}, 0);
  liq_result* raw = nullptr;
  if (liq_histogram_quantize(hist.get(), attr.get(), &raw) != LIQ_OK) {
    throw AssetError("libimagequant found no palette");
  }
  std::unique_ptr<liq_result, ResultFree> result(raw);
  std::vector<Rgb> out;
  // Starts as true when there is nothing to drop. Otherwise the first exact black goes and a
  // second one would stay.
  bool blackDropped = !keepBlackFree;
  for (const Rgb& c : paletteOf(result.get())) {
    if (!blackDropped && c == Rgb{0, 0, 0}) {
      blackDropped = true;
      continue;
    }
    out.push_back(c);
  }
  // If no exact black turned up, the list can be one entry too long for the caller's limit.
  if (out.size() > static_cast<std::size_t>(colours)) out.resize(static_cast<std::size_t>(colours));
  return out;
}

// The indices count from the first palette entry, without the black slot that makeSlots puts in
// front; slotsOfRemap adds 1 for it.
Remapped quantiseAndRemap(const Framed& picture, int colours) {
  auto attr = attrFor(colours);
  std::vector<std::uint8_t> rgba = opaque(picture.rgb);
  std::unique_ptr<liq_image, ImageFree> image(liq_image_create_rgba(
      attr.get(), rgba.data(), static_cast<int>(trailer::kPictureWidth),
      static_cast<int>(trailer::kPictureHeight), 0));
  liq_result* raw = nullptr;
  if (!image || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
    throw AssetError("libimagequant found no palette");
  }
  std::unique_ptr<liq_result, ResultFree> result(raw);
  // Dithering would scatter neighbouring pixels over several entries and break up the runs.
  liq_set_dithering_level(result.get(), 0);
  Remapped out;
  out.indices.resize(trailer::kPictureSize);
  if (liq_write_remapped_image(result.get(), image.get(), out.indices.data(), out.indices.size()) !=
      LIQ_OK) {
    throw AssetError("libimagequant cannot map the picture");
  }
  // Read after the mapping, since libimagequant may still adjust the palette while it remaps.
  out.colours = paletteOf(result.get());
  return out;
}

}  // namespace zelmot::fit
