#pragma once
// What the signed-in user's profession leaves of the main window.

#include <QString>

// Applies the profession's view to the built, still hidden window: the Stats
// tab, the statistics and add-algorithm buttons, the two information cards and
// the method list. Professions are matched exactly (case and accents); any
// other text leaves the Stats tab disabled and the method list empty.
void restrict_ui_by_role(const QString& profession);
