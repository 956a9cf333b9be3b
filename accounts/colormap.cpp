/*
 * Implements the map as a linear search over a vector of pairs, which keeps insertion order and
 * relies on insert() to hold each key once.
 */
#include "accounts/colormap.h"

#include <algorithm>
#include <stdexcept>

ColorMap::ColorMap(std::initializer_list<Entry> entries) {
  // Goes through insert(), so a repeated key keeps its first place and takes its last value:
  // {a,1}, {b,2}, {a,3} becomes a=3, b=2.
  for (const auto& [key, value] : entries) insert(key, value);
}

bool ColorMap::contains(const QString& key) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
}

QString ColorMap::value(const QString& key, const QString& fallback) const {
  for (const auto& e : entries_)
    if (e.first == key) return e.second;
  return fallback;
}

const QString& ColorMap::operator[](const QString& key) const {
  for (const auto& e : entries_)
    if (e.first == key) return e.second;
  throw std::out_of_range("palette has no role " + key.toStdString());
}

void ColorMap::insert(const QString& key, const QString& value) {
  for (auto& e : entries_)
    if (e.first == key) {
      e.second = value;
      return;
    }
  entries_.emplace_back(key, value);
}
