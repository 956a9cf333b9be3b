/*
 * Holds the process's one set of widget pointers, created on first use, and a small label table
 * searched in order, where inserting an existing key keeps its position.
 */
#include "app/ui.h"

Ui& ui() {
  static Ui instance;
  return instance;
}

void LabelMap::insert(const QString& key, QLabel* label) {
  for (auto& entry : entries_)
    if (entry.first == key) {
      entry.second = label;
      return;
    }
  entries_.emplace_back(key, label);
}

QLabel* LabelMap::value(const QString& key) const {
  for (const auto& entry : entries_)
    if (entry.first == key) return entry.second;
  return nullptr;
}

QStringList LabelMap::keys() const {
  QStringList out;
  for (const auto& entry : entries_) out << entry.first;
  return out;
}
