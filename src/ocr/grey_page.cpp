#include "ocr/grey_page.h"

#include <algorithm>
#include <array>

namespace pel::ocr {
namespace {

// Enlargement rule for screen pictures, measured with the recognition benchmark (dialogs, a file
// manager window, a dark panel, coloured buttons and a full-HD desktop holding several of them,
// in DejaVu text of 10-14 px, each in seven picture formats; errors counted in reading order),
// character error rates:
//   factor 1: 0.034, and one picture (the dark panel as GIF) worse than the tesseract command
//             line;
//   factor 2: 0.0022, recognition taking about 1.8 times as long as at factor 1;
//   factor 3 (the small pictures; the desktop stays at 1): 0.035 when last measured, thin
//             strokes blur apart.
// The desktop enlarged twice (3840 × 2160) takes about 1.2 to 1.9 s on a busy machine against
// 0.8 to 1.3 s for the command line on the original, and reads without error where its own size
// gives 0.03. So 2 is used up to that many pixels; larger pictures keep their size rather than
// take seconds more and hundreds of megabytes.
constexpr std::uint32_t kFactor = 2;
constexpr std::uint64_t kMaxEnlargedPixels = std::uint64_t{3840} * 2160;
// Tesseract refuses pictures wider or taller than this; an enlargement must stay within it.
constexpr std::uint32_t kMaxSide = 32767;

// A box must be at least this large to count as a button or bar: smaller dark marks are letters,
// bullets and icons, which stay as they are.
constexpr std::uint32_t kMinBoxWidth = 16;
constexpr std::uint32_t kMinBoxHeight = 10;
// A light region inside a dark one is a mark (a letter or part of one) unless it is a field: a
// nearly filled rectangle at least kMinFieldHeight tall and twice as wide as tall (a text field
// on a dark panel), or anything taller than text gets. Fields keep their own look.
constexpr double kFieldFill = 0.8;
constexpr std::uint32_t kMinFieldHeight = 14;
constexpr std::uint32_t kMaxMarkHeight = 64;
// A mark sits on dark ground when this share of the rectangle around it (half its height wider on
// each side) belongs to the dark region. The counter of a dark letter (the inside of an "o") fails:
// the light ground around the letter is in that rectangle too.
constexpr double kMinGroundShare = 0.9;
// A dark region is a box of light text when this share of the marks inside it (counted in pixels)
// sit on its ground. A photograph's dark parts fail: their light specks lie at the edges of
// lighter areas (measured on the benchmark's sign: 61-67 %, against 100 % for every button, bar
// and dark panel).
constexpr double kMinGroundedMarks = 0.9;
// ... and when it fills this share of its bounding rectangle, counting everything inside it:
// interface boxes stand upright. A photographed sign turned by 4 degrees fills 0.84; Tesseract
// reads its light letters better left as they are than inverted amid the photograph.
constexpr double kMinBoxFill = 0.9;
// Marks this far from their ground towards black (or, in a box, towards white) become black:
// secondary text (grey on a dark theme, grey hints in a dialog) then stays as dark as the main
// text instead of turning mid-grey, which Tesseract's single threshold for the whole picture cuts
// apart when the picture also holds dark panels. Measured: 1.0 loses such lines, 0.5 turns JPEG
// ringing into marks, 0.7 reads both.
constexpr double kTextSpan = 0.7;
// A picture is a photograph when fewer than this share of its horizontally neighbouring pixels
// are equal. Measured on the benchmark's pictures: 0.70 to 0.99 for screen pictures in every
// format (JPEG and lossy WebP included), 0.04 to 0.07 for the photographs.
constexpr double kMinFlatShare = 0.3;
// A photograph's pixel is ink when it is this much darker than the mean around it (5 % of the
// grey range): less takes sensor noise for ink, more loses grey letters in glare.
constexpr std::uint64_t kLocalOffset = 13;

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
  std::uint64_t sum = 0;       // of its grey values
  std::uint64_t enclosed = 0;  // its own pixels and those of every region inside it
};

// Labels every pixel with its region, in raster order of each region's first pixel. A region that
// encloses another is therefore labelled before it, and is complete when the inner one is found.
// Regions are filled a row segment at a time (a scanline fill), which visits each pixel about
// once.
class RegionMap {
 public:
  RegionMap(const GreyImage& image, std::uint8_t threshold)
      : image_(image), labels_(image.pixels.size(), kNone) {
    dark_.resize(image.pixels.size());
    for (std::size_t i = 0; i < dark_.size(); ++i) dark_[i] = image.pixels[i] <= threshold;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      if (labels_[i] == kNone) fill(i);
    }
  }

  std::vector<Region>& regions() { return regions_; }
  const std::vector<std::uint32_t>& labels() const { return labels_; }

 private:
  bool open(std::size_t i, bool dark) const { return labels_[i] == kNone && dark_[i] == dark; }

  void fill(std::size_t start) {
    const auto label = static_cast<std::uint32_t>(regions_.size());
    regions_.emplace_back();
    Region& r = regions_.back();
    r.dark = dark_[start] != 0;
    const std::uint32_t w = image_.width;
    const std::uint32_t h = image_.height;
    const auto start_x = static_cast<std::uint32_t>(start % w);
    const auto start_y = static_cast<std::uint32_t>(start / w);
    // The first pixel is the region's topmost-leftmost, so the pixel above it is of the other
    // kind and belongs to the region around this one.
    if (start_y > 0) r.parent = labels_[start - w];

    seeds_.clear();
    seeds_.push_back({start_x, start_y});
    while (!seeds_.empty()) {
      const auto [x, y] = seeds_.back();
      seeds_.pop_back();
      const std::size_t row = std::size_t{y} * w;
      if (!open(row + x, r.dark)) continue;
      std::uint32_t left = x;
      std::uint32_t right = x;
      while (left > 0 && open(row + left - 1, r.dark)) --left;
      while (right + 1 < w && open(row + right + 1, r.dark)) ++right;
      for (std::uint32_t i = left; i <= right; ++i) {
        labels_[row + i] = label;
        r.sum += image_.pixels[row + i];
      }
      r.count += right - left + 1;
      r.min_x = std::min(r.min_x, left);
      r.max_x = std::max(r.max_x, right);
      r.min_y = std::min(r.min_y, y);
      r.max_y = std::max(r.max_y, y);
      if (left == 0 || right + 1 == w || y == 0 || y + 1 == h) r.at_edge = true;
      // Dark regions are 8-connected, so they also reach diagonally past the segment's ends;
      // light regions are 4-connected.
      const std::uint32_t from = r.dark && left > 0 ? left - 1 : left;
      const std::uint32_t to = r.dark && right + 1 < w ? right + 1 : right;
      for (const std::uint32_t ny : {y - 1, y + 1}) {
        if ((ny == y - 1 && y == 0) || (ny == y + 1 && y + 1 == h)) continue;
        const std::size_t next = std::size_t{ny} * w;
        bool in_run = false;
        for (std::uint32_t nx = from; nx <= to; ++nx) {
          const bool fits = open(next + nx, r.dark);
          if (fits && !in_run) seeds_.push_back({nx, ny});
          in_run = fits;
        }
      }
    }
    if (r.at_edge) r.parent = kNone;
  }

  struct Seed {
    std::uint32_t x, y;
  };

  const GreyImage& image_;
  std::vector<std::uint8_t> dark_;
  std::vector<std::uint32_t> labels_;
  std::vector<Region> regions_;
  std::vector<Seed> seeds_;
};

std::uint32_t width_of(const Region& r) { return r.max_x - r.min_x + 1; }
std::uint32_t height_of(const Region& r) { return r.max_y - r.min_y + 1; }

bool is_mark(const Region& r) {
  const std::uint64_t w = width_of(r);
  const std::uint64_t h = height_of(r);
  if (h > kMaxMarkHeight) return false;
  const bool field = h >= kMinFieldHeight && w >= 2 * h &&
                     static_cast<double>(r.count) >= kFieldFill * static_cast<double>(w * h);
  return !field;
}

// Whether region `r` is `ground` or lies inside it (a few levels down: a letter's counter inside
// the letter inside the box).
bool within(const std::vector<Region>& regions, std::uint32_t r, std::uint32_t ground) {
  for (int depth = 0; depth < 4 && r != kNone; ++depth, r = regions[r].parent) {
    if (r == ground) return true;
  }
  return false;
}

bool on_dark_ground(const GreyImage& image, const std::vector<std::uint32_t>& labels,
                    const std::vector<Region>& regions, const Region& mark) {
  const std::uint32_t margin = std::max<std::uint32_t>(2, height_of(mark) / 2);
  const std::uint32_t x0 = mark.min_x > margin ? mark.min_x - margin : 0;
  const std::uint32_t y0 = mark.min_y > margin ? mark.min_y - margin : 0;
  const std::uint32_t x1 = std::min(image.width - 1, mark.max_x + margin);
  const std::uint32_t y1 = std::min(image.height - 1, mark.max_y + margin);
  std::uint64_t inside = 0;
  for (std::uint32_t y = y0; y <= y1; ++y) {
    for (std::uint32_t x = x0; x <= x1; ++x) {
      if (within(regions, labels[std::size_t{y} * image.width + x], mark.parent)) ++inside;
    }
  }
  const std::uint64_t area = std::uint64_t{x1 - x0 + 1} * (y1 - y0 + 1);
  return static_cast<double>(inside) >= kMinGroundShare * static_cast<double>(area);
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

std::size_t even_out_contrast(GreyImage& image) {
  if (image.pixels.empty()) return 0;
  std::uint8_t threshold = 0;
  if (!otsu_threshold(image, &threshold)) return 0;
  RegionMap map(image, threshold);
  std::vector<Region>& regions = map.regions();
  const std::vector<std::uint32_t>& labels = map.labels();

  // Parents have smaller labels than the regions inside them, so one backward pass totals the
  // area each region encloses, and forward passes hand a parent's decision down to its children.
  for (Region& r : regions) r.enclosed = r.count;
  for (std::size_t i = regions.size(); i-- > 0;) {
    if (regions[i].parent != kNone) regions[regions[i].parent].enclosed += regions[i].enclosed;
  }

  // A dark region is a box of light text when it is large enough, upright and rectangular, and
  // nearly all the light marks inside it sit on its dark ground.
  std::vector<std::uint64_t> mark_pixels(regions.size(), 0), grounded_pixels(regions.size(), 0);
  std::vector<bool> mark(regions.size(), false);
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    if (r.dark || r.parent == kNone || !is_mark(r)) continue;
    mark[i] = true;
    mark_pixels[r.parent] += r.count;
    if (on_dark_ground(image, labels, regions, r)) grounded_pixels[r.parent] += r.count;
  }
  auto is_box = [&](std::size_t i) {
    const Region& r = regions[i];
    const double area = static_cast<double>(width_of(r)) * height_of(r);
    return r.dark && width_of(r) >= kMinBoxWidth && height_of(r) >= kMinBoxHeight &&
           static_cast<double>(r.enclosed) >= kMinBoxFill * area && grounded_pixels[i] > 0 &&
           static_cast<double>(grounded_pixels[i]) >=
               kMinGroundedMarks * static_cast<double>(mark_pixels[i]);
  };

  // The ground each region is measured against: a box for itself, its marks and what lies in
  // them; a light region for itself and the dark text on it (a text field inside a box is such a
  // light region). Dark regions at the picture's edge that are no box have no ground.
  struct Ground {
    bool box;
    std::uint8_t level;  // the ground's mean grey
  };
  constexpr std::uint32_t kNoGround = UINT32_MAX;
  std::vector<std::uint32_t> ground_of(regions.size(), kNoGround);
  std::vector<Ground> grounds;
  std::size_t boxes = 0;
  auto new_ground = [&](const Region& r, bool box) {
    const double mean = static_cast<double>(r.sum) / static_cast<double>(r.count);
    grounds.push_back({box, static_cast<std::uint8_t>(mean + 0.5)});
    return static_cast<std::uint32_t>(grounds.size() - 1);
  };
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const Region& r = regions[i];
    const std::uint32_t up = r.parent != kNone ? ground_of[r.parent] : kNoGround;
    if (r.dark) {
      if (is_box(i)) {
        ground_of[i] = new_ground(r, true);
        ++boxes;
      } else {
        ground_of[i] = up;
      }
    } else {
      ground_of[i] = mark[i] && up != kNoGround && grounds[up].box ? up : new_ground(r, false);
    }
  }

  // Each ground becomes white and the marks on it black from kTextSpan of the way towards them:
  // darker marks on light ground, lighter ones (inverted) on a box. One table per kind and level.
  std::vector<std::array<std::uint8_t, 256>> tables(2 * 256);
  for (std::size_t level = 0; level < 256; ++level) {
    const double g = static_cast<double>(level);
    const double light_span = std::max(g * kTextSpan, 32.0);
    const double box_span = std::max((255.0 - g) * kTextSpan, 32.0);
    for (std::size_t v = 0; v < 256; ++v) {
      const double x = static_cast<double>(v);
      const double on_light = 255.0 - (g - x) * 255.0 / light_span;
      const double on_box = 255.0 - (x - g) * 255.0 / box_span;
      tables[level][v] = static_cast<std::uint8_t>(std::clamp(on_light, 0.0, 255.0) + 0.5);
      tables[256 + level][v] = static_cast<std::uint8_t>(std::clamp(on_box, 0.0, 255.0) + 0.5);
    }
  }
  for (std::size_t p = 0; p < image.pixels.size(); ++p) {
    const std::uint32_t g = ground_of[labels[p]];
    if (g == kNoGround) continue;
    const Ground& ground = grounds[g];
    image.pixels[p] = tables[(ground.box ? 256 : 0) + ground.level][image.pixels[p]];
  }
  return boxes;
}

bool looks_like_photo(const GreyImage& image) {
  if (image.width < 2 || image.height == 0) return false;
  std::uint64_t equal = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels.data() + std::size_t{y} * image.width;
    for (std::uint32_t x = 1; x < image.width; ++x) equal += row[x] == row[x - 1] ? 1 : 0;
  }
  const double pairs = static_cast<double>(image.width - 1) * image.height;
  return static_cast<double>(equal) < kMinFlatShare * pairs;
}

GreyImage threshold_locally(const GreyImage& image) {
  GreyImage out{std::vector<std::uint8_t>(image.pixels.size(), 255), image.width, image.height};
  if (image.pixels.empty()) return out;
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;
  // Sums over every rectangle from the origin, one row and column of zeros in front.
  std::vector<std::uint64_t> sums(std::size_t{w + 1} * (h + 1), 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint64_t row = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
      row += image.pixels[std::size_t{y} * w + x];
      sums[std::size_t{y + 1} * (w + 1) + x + 1] = sums[std::size_t{y} * (w + 1) + x + 1] + row;
    }
  }
  const std::uint32_t radius = std::max<std::uint32_t>(15, std::min(w, h) / 24);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t y0 = y > radius ? y - radius : 0;
    const std::uint32_t y1 = std::min(h, y + radius + 1);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t x0 = x > radius ? x - radius : 0;
      const std::uint32_t x1 = std::min(w, x + radius + 1);
      const std::uint64_t total =
          sums[std::size_t{y1} * (w + 1) + x1] - sums[std::size_t{y0} * (w + 1) + x1] -
          sums[std::size_t{y1} * (w + 1) + x0] + sums[std::size_t{y0} * (w + 1) + x0];
      const std::uint64_t area = std::uint64_t{x1 - x0} * (y1 - y0);
      // Dark when below the local mean by more than kLocalOffset: value * area < total - offset.
      const std::uint64_t value = image.pixels[std::size_t{y} * w + x];
      if ((value + kLocalOffset) * area < total) out.pixels[std::size_t{y} * w + x] = 0;
    }
  }
  return out;
}

PreparedPage prepare_for_recognition(RgbaImage image) {
  PreparedPage page;
  page.grey = grey_over_white(image);
  image = RgbaImage{};
  page.photo = looks_like_photo(page.grey);
  if (page.photo) return page;
  even_out_contrast(page.grey);
  page.grey = enlarge(page.grey, upscale_factor(page.grey.width, page.grey.height));
  return page;
}

}  // namespace pel::ocr
