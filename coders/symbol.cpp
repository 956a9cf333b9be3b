/*
 * Gives symbols their equality, hash and text form, and turns text back into numbers. Equality and
 * hashing both go through exact_integer, so an integer and a real of equal value share one map
 * entry; a change to one must be matched in the other. format_real and parse_real form a pair: the
 * digits the first writes read back as the same double. Both parsers strip their input through
 * number_body and report failure as an empty optional.
 */
#include "coders/symbol.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

constexpr double kTwo63 = 9223372036854775808.0;

// The integer equal to `value`, if the real is integral and fits 64 bits.
std::optional<std::int64_t> exact_integer(double value) {
  // Written as a negated range so that NaN fails it too. The test must precede the cast, which is
  // undefined for a double outside the 64-bit range; 2^63 itself is already one too large.
  if (!(value >= -kTwo63 && value < kTwo63) || std::trunc(value) != value) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Strips blanks and one leading "+" that a "-" does not follow.
std::optional<std::string_view> number_body(std::string_view text) {
  text = trim_blanks(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this, "+-5" would lose its plus and parse as -5.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

bool Symbol::is_nan() const { return kind() == Kind::Real && std::isnan(real()); }

double Symbol::as_real() const { return kind() == Kind::Integer ? static_cast<double>(integer()) : real(); }

std::string Symbol::to_text() const {
  switch (kind()) {
    case Kind::Integer:
      return std::to_string(integer());
    case Kind::Real:
      return format_real(real());
    case Kind::Text:
      break;
  }
  return text();
}

bool operator==(const Symbol& a, const Symbol& b) {
  using Kind = Symbol::Kind;
  // The kinds are compared first, so text() runs only when both sides hold a text; otherwise it
  // would throw.
  if (a.kind() == Kind::Text || b.kind() == Kind::Text) return a.kind() == b.kind() && a.text() == b.text();
  if (a.kind() == Kind::Integer && b.kind() == Kind::Integer) return a.integer() == b.integer();
  if (a.kind() == Kind::Real && b.kind() == Kind::Real) return a.real() == b.real();
  const Symbol& whole = a.kind() == Kind::Integer ? a : b;
  const Symbol& real = a.kind() == Kind::Integer ? b : a;
  // The real is converted, not the integer: as a double, 9007199254740993 would round to
  // 9007199254740992.0 and wrongly equal it.
  const auto exact = exact_integer(real.real());
  return exact && *exact == whole.integer();
}

std::size_t Symbol::hash() const {
  // Integral reals hash as the integer they equal, so that 2 and 2.0 (and 0.0
  // and -0.0) land in one bucket.
  switch (kind()) {
    case Kind::Integer:
      return std::hash<std::int64_t>{}(integer());
    case Kind::Real:
      if (const auto exact = exact_integer(real())) return std::hash<std::int64_t>{}(*exact);
      return std::hash<double>{}(real());
    case Kind::Text:
      break;
  }
  return std::hash<std::string>{}(text()) ^ 0x9e3779b97f4a7c15ULL;
}

std::string format_real(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // Shortest round-trip digits, read off the scientific form "-d.ddde+XX".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const bool negative = sci.front() == '-';
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(negative ? 1 : 0, e_pos - (negative ? 1 : 0)))
    if (c != '.') digits += c;
  int exponent = 0;
  // std::from_chars accepts a minus but no plus, so only the plus is stepped over.
  std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

  std::string out = negative ? "-" : "";
  // Digits "12" with exponent -4 give "0." + "000" + "12", which is 0.00012.
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      // Digits "15" with exponent 3 have whole = 4 and become "1500.0"; "125" with exponent 1
      // splits after two digits into "12.5".
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, whole);
        out += '.';
        out += digits.substr(whole);
      }
    }
    return out;
  }
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += exponent < 0 ? "e-" : "e+";
  const int magnitude = exponent < 0 ? -exponent : exponent;
  // The exponent has at least two digits: 1.5e-7 prints as "1.5e-07".
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
  return out;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
  const auto body = number_body(text);
  if (!body) return std::nullopt;
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(body->data(), body->data() + body->size(), value);
  // The pointer test rejects trailing characters, as in "12x"; ec reports overflow or no digits.
  if (ec != std::errc{} || ptr != body->data() + body->size()) return std::nullopt;
  return value;
}

std::optional<double> parse_real(std::string_view text) {
  const auto body = number_body(text);
  if (!body) return std::nullopt;
  double value = 0;
  // Also reads "inf", "-inf" and "nan", the spellings format_real gives to non-finite values.
  const auto [ptr, ec] = std::from_chars(body->data(), body->data() + body->size(), value);
  if (ec != std::errc{} || ptr != body->data() + body->size()) return std::nullopt;
  return value;
}
