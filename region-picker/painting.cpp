#include "region-picker/painting.hpp"

#include <pango/pangocairo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <memory>
#include <numbers>
#include <string_view>

#include "region-picker/cairo_owned.hpp"

namespace regionpicker {

namespace {

void paintFrozen(cairo_t* cr, const OverlayLook& look) {
  cairo_save(cr);
  if (look.frozenWidth != look.width || look.frozenHeight != look.height) {
    cairo_scale(cr, static_cast<double>(look.width) / look.frozenWidth,
                static_cast<double>(look.height) / look.frozenHeight);
  }
  cairo_set_source_surface(cr, look.frozen, 0, 0);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, 0, 0, look.frozenWidth, look.frozenHeight);
  cairo_fill(cr);
  cairo_restore(cr);
}

PangoFontDescription* labelFont() {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family_static(font, "Sans");
  pango_font_description_set_weight(font, PANGO_WEIGHT_MEDIUM);
  // Points of the monitor, not typographic points at some resolution.
  pango_font_description_set_absolute_size(font, kLabelSize * PANGO_SCALE);
  return font;
}

// One font map for the label wherever it is drawn: pango's default one is the calling thread's
// own, so the fonts that the warm-up loads on its thread would be loaded again on the thread that
// paints. Used by one thread at a time (the warm-up ends before the first paint).
PangoFontMap* labelFontMap() {
  static PangoFontMap* const map = pango_cairo_font_map_new();
  return map;
}

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};

constexpr double kPi = std::numbers::pi;

// What pango_cairo_create_layout() does, on the label's font map.
std::unique_ptr<PangoLayout, Unref> labelLayout(cairo_t* cr) {
  std::unique_ptr<PangoContext, Unref> context(pango_font_map_create_context(labelFontMap()));
  pango_cairo_update_context(cr, context.get());
  return std::unique_ptr<PangoLayout, Unref>(pango_layout_new(context.get()));
}

// Combining marks kept on one character: enough for any script's stacks.
constexpr int kMostMarks = 8;
// The label's least room from the monitor's sides.
constexpr double kLabelMargin = 8;

bool breaksLine(gunichar c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string labelText(std::string_view hint, int width) {
  // No glyph of the label's font is narrower than a point but those of no width, which the
  // bound on marks and the count of characters keep few.
  const std::size_t most = static_cast<std::size_t>(std::max(16, width));
  std::string text;
  std::size_t count = 0;
  int marks = 0;
  const char* p = hint.data();
  const char* const end = p + hint.size();
  while (p < end && count < most) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    std::ptrdiff_t step = 1;
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      c = 0xFFFD;  // a byte that is not UTF-8: the replacement character, as pango would show
    } else {
      step = g_utf8_next_char(p) - p;
    }
    p += step;
    if (breaksLine(c)) c = ' ';
    marks = g_unichar_ismark(c) ? marks + 1 : 0;
    if (marks > kMostMarks) continue;
    char utf8[6];
    text.append(utf8, static_cast<std::size_t>(g_unichar_to_utf8(c, utf8)));
    ++count;
  }
  return text;
}

void paintLabel(cairo_t* cr, const OverlayLook& look) {
  cairo_save(cr);
  std::unique_ptr<PangoLayout, Unref> layout = labelLayout(cr);
  PangoFontDescription* font = labelFont();
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  // One line, cut off with an ellipsis where it would leave the monitor; its cost bounded by
  // what can be shown, whatever the hint.
  const std::string text = labelText(look.hint != nullptr ? *look.hint : std::string_view(), look.width);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  const double room = std::max(1.0, look.width - 2 * (kPillPadX + kLabelMargin));
  pango_layout_set_width(layout.get(), static_cast<int>(room * PANGO_SCALE));
  pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);

  // The line's own extent (the layout's is the room given to it).
  PangoRectangle ink, logical;
  pango_layout_line_get_extents(pango_layout_get_line_readonly(layout.get(), 0), &ink, &logical);
  int textHeight = 0;
  pango_layout_get_size(layout.get(), nullptr, &textHeight);
  const double tw = static_cast<double>(logical.width) / PANGO_SCALE;
  const double th = static_cast<double>(textHeight) / PANGO_SCALE;
  const double x = (look.width - tw) * 0.5;
  const double top = kLabelBaseline - th;  // the lower edge lies kLabelBaseline below the top

  // The pill: the text's box grown by the padding, rounded at the corners.
  const double left = x - kPillPadX, right = x + tw + kPillPadX;
  const double upper = top - kPillPadY, lower = kLabelBaseline + kPillPadY;
  const double r = kPillRadius;
  cairo_new_sub_path(cr);
  cairo_arc(cr, right - r, upper + r, r, -kPi / 2, 0);
  cairo_arc(cr, right - r, lower - r, r, 0, kPi / 2);
  cairo_arc(cr, left + r, lower - r, r, kPi / 2, kPi);
  cairo_arc(cr, left + r, upper + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, kPillAlpha);
  cairo_fill(cr);

  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, x - static_cast<double>(logical.x) / PANGO_SCALE, top);
  pango_cairo_show_layout(cr, layout.get());
  cairo_restore(cr);
}

void paintOverlay(cairo_t* cr, const OverlayLook& look) {
  cairo_save(cr);
  paintFrozen(cr, look);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 0, look.width, look.height);

  if (look.selection) {
    const platform::Rect& s = *look.selection;
    cairo_rectangle(cr, s.minX, s.minY, s.width(), s.height());
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source_rgba(cr, 0, 0, 0, kSelectingVeilAlpha);
    cairo_fill(cr);
    // One point wide, centred on the selection's edge.
    cairo_rectangle(cr, s.minX, s.minY, s.width(), s.height());
    cairo_set_source_rgb(cr, kOrange[0], kOrange[1], kOrange[2]);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, kWaitingVeilAlpha);
    cairo_fill(cr);
    if (look.label) paintLabel(cr, look);
  }
  cairo_restore(cr);
}

namespace {

// What is left of each colour sample under the waiting veil, as cairo hands the veil to pixman: its
// alpha in 16 bits, taken to 8.
constexpr std::uint32_t kWaitingVeilKept = 255 - (static_cast<std::uint32_t>(kWaitingVeilAlpha * 65535.0) >> 8);

// x * kept / 255, rounded as pixman rounds it.
constexpr std::uint32_t keptOf(std::uint32_t x) {
  const std::uint32_t t = x * kWaitingVeilKept + 0x80;
  return (t + (t >> 8)) >> 8;
}

}  // namespace

void paintVeiledImage(const std::uint32_t* frozen, std::uint32_t* out, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time, each sample in 16 bits: (x * kept + 0x80) * 257 >> 16 is keptOf(x).
  const __m128i zero = _mm_setzero_si128();
  const __m128i kept = _mm_set1_epi16(static_cast<short>(kWaitingVeilKept));
  const __m128i half = _mm_set1_epi16(0x80);
  const __m128i spread = _mm_set1_epi16(0x101);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  auto samples = [&](__m128i x) { return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(x, kept), half), spread); };
  for (; i + 4 <= count; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frozen + i));
    const __m128i low = samples(_mm_unpacklo_epi8(p, zero));
    const __m128i high = samples(_mm_unpackhi_epi8(p, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_packus_epi16(low, high), opaque));
  }
#endif
  for (; i < count; ++i) {
    const std::uint32_t p = frozen[i];
    out[i] = 0xFF000000u | keptOf(p >> 16 & 0xFF) << 16 | keptOf(p >> 8 & 0xFF) << 8 | keptOf(p & 0xFF);
  }
}

void warmUpLabelFont(const std::string& hint, int scales) {
  // No wider than the widest monitors show it; the glyphs are rendered only where they fall
  // inside the surface, so it is made as large as the text.
  constexpr int kMostPoints = 8192;
  const std::string text = labelText(hint, kMostPoints);
  for (int scale = 1; scale <= scales; ++scale) {
    const CairoSurface probe(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    const CairoContext measure(cairo_create(probe.get()));
    std::unique_ptr<PangoLayout, Unref> layout = labelLayout(measure.get());
    PangoFontDescription* font = labelFont();
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    const CairoSurface surface(cairo_image_surface_create(
        CAIRO_FORMAT_RGB24, std::clamp(width, 1, kMostPoints) * scale, std::clamp(height, 1, 256) * scale));
    const CairoContext cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), scale, scale);
    pango_cairo_update_layout(cr.get(), layout.get());
    pango_cairo_show_layout(cr.get(), layout.get());
  }
}

}  // namespace regionpicker
