#pragma once
// The two fixed palettes and the current one. A palette is a map from the
// twelve role names to colour texts ("#RRGGBB", upper case), kept in insertion
// order because the theme switch walks the keys in that order.

#include <QString>

#include <utility>
#include <vector>

class ColorMap {
 public:
  using Entry = std::pair<QString, QString>;

  ColorMap() = default;
  ColorMap(std::initializer_list<Entry> entries);

  bool isEmpty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  bool contains(const QString& key) const;
  // The colour of `key`, or `fallback` when the map has no such key.
  QString value(const QString& key, const QString& fallback = QString()) const;
  // The colour of `key`; the key must exist.
  const QString& operator[](const QString& key) const;
  // Sets `key`, appending it when new (insertion order is kept).
  void insert(const QString& key, const QString& value);

  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  bool operator==(const ColorMap& other) const = default;

 private:
  std::vector<Entry> entries_;
};

extern const ColorMap DARK_COLORS;
extern const ColorMap LIGHT_COLORS;

// The current palette: designates DARK_COLORS or LIGHT_COLORS itself, never a copy.
// Only the theme switch rebinds it (see set_theme_mode).
extern const ColorMap* COLORS_PTR;
inline const ColorMap& COLORS() { return *COLORS_PTR; }

// "dark" or "light"; COLORS designates LIGHT_COLORS exactly when this is "light".
extern QString current_mode;

// The palette of `mode`: LIGHT_COLORS for "light", DARK_COLORS otherwise.
const ColorMap& palette_for(const QString& mode);

// Makes `mode` ("dark" or "light") current and rebinds COLORS with it.
void set_theme_mode(const QString& mode);
