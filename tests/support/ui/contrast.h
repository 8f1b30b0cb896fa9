// The contrast ratio of a text over a fill over the window's colour, as the
// readability rule measures it (4.5:1 for normal text).
//
//   EXPECT_GE(test::contrast(text_color, fill_color, window->color()), 4.5);
#pragma once

#include <QColor>
#include <algorithm>
#include <cmath>

namespace tarvik::test {

inline double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// `top` laid over `under`, by top's alpha.
inline QColor over(const QColor& top, const QColor& under) {
  const double a = top.alphaF();
  return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)), float(top.greenF() * a + under.greenF() * (1 - a)),
                          float(top.blueF() * a + under.blueF() * (1 - a)));
}

inline double contrast(const QColor& text, const QColor& fill, const QColor& window) {
  const QColor back = over(fill, window);
  const double a = luminance(over(text, back)), b = luminance(back);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace tarvik::test
