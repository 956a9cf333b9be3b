#pragma once
// A palette map: colour role names to colour texts ("#RRGGBB", upper case),
// kept in insertion order because the theme switch walks the keys in that
// order. The account dialogs take their colours as such a map; the window's
// palettes are maps of the same type.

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
