#pragma once
// cairo objects owned as the pango ones are: each by one unique_ptr that lets it go.

#include <cairo.h>

#include <memory>

namespace regionpicker {

struct CairoRelease {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

using CairoContext = std::unique_ptr<cairo_t, CairoRelease>;
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoRelease>;

}  // namespace regionpicker
