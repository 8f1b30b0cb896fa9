// Scrolling a band of a window into its scroll view, shared by the windows
// whose focus follows the keyboard.
#pragma once

#include <algorithm>

namespace tarvik {

// Where a band (window y, height) must bring the scroll view so that it is
// visible: the new content offset (positive when scrolled down), clamped to
// what the content allows. A band above the view comes to its top, one below
// (or taller than the view) to its bottom; a visible band moves nothing.
inline double scroll_offset_for_band(double y, double height, double view_top, double view_height, double content_y,
                                     double content_height) {
  double offset = content_y;
  if (y < view_top) {
    offset -= view_top - y;
  } else if (y + height > view_top + view_height) {
    offset += y + height - view_top - view_height;
  }
  const double max_offset = std::max(0.0, content_height - view_height);
  return std::clamp(offset, 0.0, max_offset);
}

}  // namespace tarvik
