#pragma once
// The values the Huffman coder counts and codes: an integer, a real or a text.
// Numbers compare by value across kinds (2 and 2.0 are one symbol), a text never
// equals a number, and NaN equals nothing, not even itself. Maps of symbols keep
// the order in which their keys were first inserted, since that order reaches
// the stored bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

class Symbol {
 public:
  enum class Kind { Integer, Real, Text };

  Symbol() : value_(std::int64_t{0}) {}
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) Symbol(T value)
      : value_(static_cast<std::int64_t>(value)) {}
  Symbol(double value) : value_(value) {}
  Symbol(std::string value) : value_(std::move(value)) {}
  Symbol(const char* value) : value_(std::string(value)) {}

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_number() const { return kind() != Kind::Text; }
  bool is_nan() const;

  // Callers check kind() first; the wrong kind throws std::bad_variant_access.
  std::int64_t integer() const { return std::get<std::int64_t>(value_); }
  double real() const { return std::get<double>(value_); }
  const std::string& text() const { return std::get<std::string>(value_); }

  // The value as a real (integers converted); texts are not numbers.
  double as_real() const;

  // Decimal digits for an integer, the shortest round-trip text for a real
  // (format_real), the text itself for a text.
  std::string to_text() const;

  friend bool operator==(const Symbol& a, const Symbol& b);
  std::size_t hash() const;

 private:
  std::variant<std::int64_t, double, std::string> value_;
};

struct SymbolHash {
  std::size_t operator()(const Symbol& s) const { return s.hash(); }
};

// Fewest significant digits (at most 17) that read back as the same double:
// fixed notation with at least one decimal for decimal exponents -4 to 15
// (5.0, 0.0001), otherwise d.ddde±XX (1e-05, 1e+16); -0.0, inf, -inf, nan.
std::string format_real(double value);

// Conversions of code-table text: surrounding ASCII blanks and one leading "+"
// are accepted, nothing else around the number. Absent when the text does not
// spell a number, or spells one outside the type (an integer beyond 64 bits, a
// real beyond the double range).
std::optional<std::int64_t> parse_integer(std::string_view text);
std::optional<double> parse_real(std::string_view text);

// A map from symbol to V that iterates in first-insertion order. Assigning to an
// existing key replaces the value and keeps the key's position and its kind.
// NaN keys are never found, so each one becomes an entry of its own.
template <class V>
class SymbolMap {
 public:
  using Entry = std::pair<Symbol, V>;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  const Entry& operator[](std::size_t position) const { return entries_[position]; }

  const V* find(const Symbol& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  V* find(const Symbol& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }

  // The value for `key`, inserted at the end as V{} when missing.
  V& at_or_insert(const Symbol& key) {
    if (!key.is_nan()) {
      auto [it, inserted] = index_.try_emplace(key, entries_.size());
      if (!inserted) return entries_[it->second].second;
    }
    return entries_.emplace_back(key, V{}).second;
  }
  void insert_or_assign(const Symbol& key, V value) { at_or_insert(key) = std::move(value); }

  // Applies f to every value in place, in order; keys cannot change.
  template <class F>
  void update_values(F f) {
    for (auto& entry : entries_) f(entry.second);
  }

  friend bool operator==(const SymbolMap& a, const SymbolMap& b) { return a.entries_ == b.entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<Symbol, std::size_t, SymbolHash> index_;
};
