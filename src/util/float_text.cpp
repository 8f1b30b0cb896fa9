/*
 * Turns floating-point numbers into decimal text: std::to_chars finds the digits, and the code
 * here decides where the point goes. float_text only wraps append_float_text, which picks plain or
 * exponent form by magnitude. fixed_text takes its own path and rounds before it prints. Nothing
 * is shared between calls.
 */
#include "util/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace tarvik {

void append_float_text(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out += '-';
  float mag = std::fabs(value);
  if (mag == 0.0f) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: "d.ddde±xx".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits += c;
  int e = 0;
  std::string_view exp = sci.substr(epos + 1);
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), e);
  // value = digits * 10^k with n digits; p = n + k = e + 1.
  const int n = static_cast<int>(digits.size());
  // p is the number of digits before the point: 134.4 gives the digits "1344" and e = 2, so p = 3,
  // k = -1 and the text is "134.4".
  const int p = e + 1;
  const int k = p - n;
  if (k >= 0 && p <= 13) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (p > 0 && p <= 13) {
    out.append(digits, 0, static_cast<size_t>(p));
    out += '.';
    out.append(digits, static_cast<size_t>(p));
  } else if (p > -6 && p <= 0) {
    // Here -p zeros follow the point: 0.001 has p = -2, while 1e-7 has p = -6 and takes the
    // exponent form below.
    out += "0.";
    out.append(static_cast<size_t>(-p), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    char eb[16];
    auto r = std::to_chars(eb, eb + sizeof eb, p - 1);
    out.append(eb, r.ptr);
  }
}

std::string float_text(float value) {
  std::string s;
  append_float_text(s, value);
  return s;
}

std::string fixed_text(double value, int decimals) {
  if (!std::isfinite(value) || decimals < 0 || decimals > 6) return {};
  const double scale = std::pow(10.0, decimals);
  double rounded = std::round(value * scale) / scale;
  if (rounded == 0.0) rounded = 0.0;  // no "-0.0"
  // The largest double has 309 digits before the point; sign, point and six decimals still fit.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return {};
  return std::string(buf, res.ptr);
}

}  // namespace tarvik
