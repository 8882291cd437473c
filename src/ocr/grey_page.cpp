#include "ocr/grey_page.h"

#include <algorithm>
#include <array>

namespace pel::ocr {
namespace {

// Enlargement rule, measured on the pictures of the recognition benchmark (DejaVu text of
// 10-14 px: a dialog, a file manager window, a dark panel, coloured buttons and a photographed
// sign, each in seven picture formats), after the box inversion below:
//   factor 1: character error rate 0.031, 55 ms per picture;
//   factor 2: character error rate 0.003, 99 ms per picture;
//   factor 3: character error rate 0.013, 114 ms per picture (thin strokes blur apart).
// A full-HD screen capture enlarged twice (3840 × 2160) is recognised in about the time the
// tesseract command line takes for the original (0.47 s), so 2 is used up to that many pixels;
// larger pictures keep their size rather than take several seconds and hundreds of megabytes.
constexpr std::uint32_t kFactor = 2;
constexpr std::uint64_t kMaxEnlargedPixels = std::uint64_t{3840} * 2160;
// Tesseract refuses pictures wider or taller than this; an enlargement must stay within it.
constexpr std::uint32_t kMaxSide = 32767;

// A box must be at least this large to count as a button or bar: smaller dark marks are letters,
// bullets and icons, which stay as they are.
constexpr std::uint32_t kMinBoxWidth = 16;
constexpr std::uint32_t kMinBoxHeight = 10;
// Share of its bounding rectangle a box covers (its own pixels and everything inside it), and
// share of that area that is dark: a filled button passes, a thin frame or a word does not.
constexpr double kMinBoxFill = 0.85;
constexpr double kMinDarkShare = 0.5;
// Inside a box, marks this far from the ground towards white become black: secondary text (grey
// on a dark theme) then stays as dark as the main text instead of turning mid-grey, which
// Tesseract's own thresholding cuts apart. Measured: 1.0 loses such lines, 0.5 turns JPEG
// ringing into marks, 0.7 reads both.
constexpr double kTextSpan = 0.7;

// Rec. 601 luminance in fixed point (weights sum to 256).
std::uint8_t luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((77u * r + 150u * g + 29u * b + 128u) >> 8);
}

// Otsu's threshold: values <= the result are dark. None when the picture has one value only.
bool otsu_threshold(const GreyImage& image, std::uint8_t* threshold) {
  std::array<std::uint64_t, 256> histogram{};
  for (std::uint8_t v : image.pixels) ++histogram[v];
  const double total = static_cast<double>(image.pixels.size());
  double weighted_total = 0;
  for (std::size_t v = 0; v < 256; ++v) {
    weighted_total += static_cast<double>(v) * static_cast<double>(histogram[v]);
  }
  double dark_count = 0;
  double dark_weighted = 0;
  double best = 0;
  bool found = false;
  for (std::size_t t = 0; t < 255; ++t) {
    dark_count += static_cast<double>(histogram[t]);
    dark_weighted += static_cast<double>(t) * static_cast<double>(histogram[t]);
    const double light_count = total - dark_count;
    if (dark_count == 0 || light_count == 0) continue;
    const double mean_dark = dark_weighted / dark_count;
    const double mean_light = (weighted_total - dark_weighted) / light_count;
    const double between =
        dark_count * light_count * (mean_dark - mean_light) * (mean_dark - mean_light);
    if (between > best) {
      best = between;
      *threshold = static_cast<std::uint8_t>(t);
      found = true;
    }
  }
  return found;
}

constexpr std::uint32_t kNone = UINT32_MAX;

// One connected region of dark pixels (8-connected) or of light pixels (4-connected). With these
// two connectivities every region that does not touch the picture's edge lies inside exactly one
// region of the other kind, its parent.
struct Region {
  bool dark = false;
  bool at_edge = false;
  std::uint32_t parent = kNone;
  std::uint32_t min_x = UINT32_MAX, min_y = UINT32_MAX, max_x = 0, max_y = 0;
  std::uint64_t count = 0;
  std::uint64_t enclosed = 0;  // its own pixels and those of every region inside it
  std::uint64_t sum = 0;       // of its grey values
};

// Labels every pixel with its region, in raster order of each region's first pixel. A region that
// encloses another is therefore labelled before it, and is complete when the inner one is found.
class RegionMap {
 public:
  RegionMap(const GreyImage& image, std::uint8_t threshold)
      : image_(image), threshold_(threshold), labels_(image.pixels.size(), kNone) {
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      if (labels_[i] == kNone) fill(i);
    }
  }

  std::vector<Region>& regions() { return regions_; }
  const std::vector<std::uint32_t>& labels() const { return labels_; }

 private:
  bool is_dark(std::size_t i) const { return image_.pixels[i] <= threshold_; }

  void fill(std::size_t start) {
    const auto label = static_cast<std::uint32_t>(regions_.size());
    regions_.emplace_back();
    Region& r = regions_.back();
    r.dark = is_dark(start);
    const std::uint32_t w = image_.width;
    const std::uint32_t h = image_.height;
    stack_.clear();
    stack_.push_back(start);
    labels_[start] = label;
    while (!stack_.empty()) {
      const std::size_t i = stack_.back();
      stack_.pop_back();
      const auto x = static_cast<std::uint32_t>(i % w);
      const auto y = static_cast<std::uint32_t>(i / w);
      r.min_x = std::min(r.min_x, x);
      r.max_x = std::max(r.max_x, x);
      r.min_y = std::min(r.min_y, y);
      r.max_y = std::max(r.max_y, y);
      ++r.count;
      r.sum += image_.pixels[i];
      if (x == 0 || y == 0 || x + 1 == w || y + 1 == h) r.at_edge = true;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const bool diagonal = dx != 0 && dy != 0;
          if ((x == 0 && dx < 0) || (x + 1 == w && dx > 0) || (y == 0 && dy < 0) ||
              (y + 1 == h && dy > 0)) {
            continue;
          }
          const std::size_t n = static_cast<std::size_t>(static_cast<std::int64_t>(i) +
                                                         dy * static_cast<std::int64_t>(w) + dx);
          if (is_dark(n) != r.dark) {
            // The region around this one was labelled first; a side neighbour of the other kind
            // with an earlier label is part of it.
            if (!diagonal && labels_[n] != kNone && labels_[n] < label && r.parent == kNone) {
              r.parent = labels_[n];
            }
            continue;
          }
          if (diagonal && !r.dark) continue;  // light regions are 4-connected
          if (labels_[n] != kNone) continue;
          labels_[n] = label;
          stack_.push_back(n);
        }
      }
    }
    if (r.at_edge) r.parent = kNone;
  }

  const GreyImage& image_;
  std::uint8_t threshold_;
  std::vector<std::uint32_t> labels_;
  std::vector<Region> regions_;
  std::vector<std::size_t> stack_;
};

bool is_light_text_box(const Region& r) {
  if (!r.dark || r.enclosed == r.count) return false;  // nothing lighter inside
  const std::uint64_t w = r.max_x - r.min_x + 1;
  const std::uint64_t h = r.max_y - r.min_y + 1;
  if (w < kMinBoxWidth || h < kMinBoxHeight) return false;
  return static_cast<double>(r.enclosed) >= kMinBoxFill * static_cast<double>(w * h) &&
         static_cast<double>(r.count) >= kMinDarkShare * static_cast<double>(r.enclosed);
}

}  // namespace

GreyImage grey_over_white(const RgbaImage& image) {
  GreyImage grey;
  grey.width = image.width;
  grey.height = image.height;
  grey.pixels.resize(std::size_t{image.width} * image.height);
  const std::uint8_t* p = image.pixels.data();
  for (std::uint8_t& out : grey.pixels) {
    const unsigned a = p[3];
    const unsigned lum = luminance(p[0], p[1], p[2]);
    out = static_cast<std::uint8_t>((lum * a + 255u * (255u - a) + 127u) / 255u);
    p += 4;
  }
  return grey;
}

std::uint32_t upscale_factor(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t enlarged = std::uint64_t{width} * kFactor * height * kFactor;
  if (enlarged > kMaxEnlargedPixels) return 1;
  if (std::uint64_t{std::max(width, height)} * kFactor > kMaxSide) return 1;
  return kFactor;
}

GreyImage enlarge(const GreyImage& image, std::uint32_t factor) {
  if (factor <= 1 || image.width == 0 || image.height == 0) return image;
  GreyImage out;
  out.width = image.width * factor;
  out.height = image.height * factor;
  out.pixels.resize(std::size_t{out.width} * out.height);

  // Each output sample sits at ((o + 0.5) / factor - 0.5) in the source; positions and weights
  // are kept in units of 1 / (2 * factor) so everything stays in integers.
  struct Tap {
    std::uint32_t first, second, weight;  // weight of `second`, out of 2 * factor
  };
  auto taps = [factor](std::uint32_t size, std::uint32_t out_size) {
    std::vector<Tap> t(out_size);
    const std::int64_t unit = 2 * std::int64_t{factor};
    for (std::uint32_t o = 0; o < out_size; ++o) {
      const std::int64_t pos = 2 * std::int64_t{o} + 1 - factor;  // source position × unit
      if (pos <= 0) {
        t[o] = {0, 0, 0};
        continue;
      }
      const auto first = static_cast<std::uint32_t>(pos / unit);
      if (first + 1 >= size) {
        t[o] = {size - 1, size - 1, 0};
        continue;
      }
      t[o] = {first, first + 1, static_cast<std::uint32_t>(pos % unit)};
    }
    return t;
  };
  const std::vector<Tap> xs = taps(image.width, out.width);
  const std::vector<Tap> ys = taps(image.height, out.height);
  const std::uint32_t unit = 2 * factor;
  const std::uint32_t round = unit * unit / 2;
  for (std::uint32_t oy = 0; oy < out.height; ++oy) {
    const Tap& ty = ys[oy];
    const std::uint8_t* row0 = image.pixels.data() + std::size_t{ty.first} * image.width;
    const std::uint8_t* row1 = image.pixels.data() + std::size_t{ty.second} * image.width;
    std::uint8_t* dst = out.pixels.data() + std::size_t{oy} * out.width;
    for (std::uint32_t ox = 0; ox < out.width; ++ox) {
      const Tap& tx = xs[ox];
      const std::uint32_t top = row0[tx.first] * (unit - tx.weight) + row0[tx.second] * tx.weight;
      const std::uint32_t bottom =
          row1[tx.first] * (unit - tx.weight) + row1[tx.second] * tx.weight;
      dst[ox] = static_cast<std::uint8_t>((top * (unit - ty.weight) + bottom * ty.weight + round) /
                                          (unit * unit));
    }
  }
  return out;
}

std::size_t darken_light_text(GreyImage& image) {
  if (image.pixels.empty()) return 0;
  std::uint8_t threshold = 0;
  if (!otsu_threshold(image, &threshold)) return 0;
  RegionMap map(image, threshold);
  std::vector<Region>& regions = map.regions();

  // Parents have smaller labels than the regions inside them, so one backward pass totals the
  // area each region encloses and one forward pass finds, for each region, the innermost box it
  // belongs to.
  for (Region& r : regions) r.enclosed = r.count;
  for (std::size_t i = regions.size(); i-- > 0;) {
    if (regions[i].parent != kNone) regions[regions[i].parent].enclosed += regions[i].enclosed;
  }
  std::vector<std::uint32_t> box_of(regions.size(), kNone);
  std::size_t boxes = 0;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (is_light_text_box(regions[i])) {
      box_of[i] = static_cast<std::uint32_t>(i);
      ++boxes;
    } else if (regions[i].parent != kNone) {
      box_of[i] = box_of[regions[i].parent];
    }
  }
  if (boxes == 0) return 0;

  // Inside a box, its own mean grey becomes white and marks lighter than it become dark, black
  // from kTextSpan of the way to white; anything darker than the ground stays white.
  std::vector<std::array<std::uint8_t, 256>> maps;
  std::vector<std::uint32_t> map_of(regions.size(), kNone);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (box_of[i] != static_cast<std::uint32_t>(i)) continue;
    const double ground =
        static_cast<double>(regions[i].sum) / static_cast<double>(regions[i].count);
    const double span = std::max((255.0 - ground) * kTextSpan, 32.0);
    std::array<std::uint8_t, 256> m{};
    for (std::size_t v = 0; v < 256; ++v) {
      const double o = 255.0 - (static_cast<double>(v) - ground) * 255.0 / span;
      m[v] = static_cast<std::uint8_t>(std::clamp(o, 0.0, 255.0) + 0.5);
    }
    map_of[i] = static_cast<std::uint32_t>(maps.size());
    maps.push_back(m);
  }
  const std::vector<std::uint32_t>& labels = map.labels();
  for (std::size_t p = 0; p < image.pixels.size(); ++p) {
    const std::uint32_t box = box_of[labels[p]];
    if (box != kNone) image.pixels[p] = maps[map_of[box]][image.pixels[p]];
  }
  return boxes;
}

GreyImage prepare_for_recognition(RgbaImage image) {
  GreyImage grey = grey_over_white(image);
  image = RgbaImage{};
  darken_light_text(grey);
  return enlarge(grey, upscale_factor(grey.width, grey.height));
}

}  // namespace pel::ocr
