// What each profession leaves of the main window.

#include "app/restrict.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTabWidget>

#include "app/mainwindow.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "support/workdir.h"

namespace {

// Keeps the combo's own order and any repeats, so comparing the result with a list also checks the
// order of entries; an empty combo gives an empty list.
QStringList combo_items(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

TEST(RestrictUiByRole, ProfessionTable) {
  ScopedWorkdir dir;
  const QStringList six{"LZW only",           "Huffman only",  "Huffman + LZW", "Huffman + LZW + Masquage",
                        "Huffman + Masquage", "LZW + Masquage"};
  struct Case {
    const char* profession;
    bool stats_enabled;
    // Separate from stats_enabled because an unmatched name such as "chercheur" leaves the Stats
    // tab visible but disabled, while "Utilisateur Standard" loses it altogether.
    bool stats_shown;
    bool methods;  // the six methods, or none
    bool size_diff;
    bool percentage;
    bool add_algorithm;
    bool cards;  // file information and statistics cards
  };
  const Case cases[] = {
      {"Utilisateur Standard", false, false, true, false, false, false, false},
      {"Ingénieur du son", true, true, true, false, false, false, true},
      {"Chercheur", true, true, true, true, true, false, true},
      {"Développeur", true, true, true, true, true, true, true},
      // Matching is exact: case, accents and blanks all count.
      {"chercheur", false, true, false, false, false, false, true},
      {"Developpeur", false, true, false, false, false, false, true},
      {"Chercheur ", false, true, false, false, false, false, true},
      {"", false, true, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profession);
    // Built again for each row, so that a row is not judged on what the previous profession hid or
    // removed.
    build_main_window();
    Ui& u = ui();
    // The table holds narrow strings with accents, as in "Ingénieur du son"; they must be decoded
    // as UTF-8 for an exact match.
    restrict_ui_by_role(QString::fromUtf8(c.profession));

    const int stats = u.tabs->indexOf(u.settings_tab);
    EXPECT_EQ(u.tabs->isTabEnabled(stats), c.stats_enabled);
    EXPECT_EQ(u.tabs->isTabVisible(stats), c.stats_shown);
    EXPECT_TRUE(u.tabs->isTabEnabled(0));
    EXPECT_TRUE(u.tabs->isTabVisible(0));
    EXPECT_EQ(combo_items(u.compression_combo), c.methods ? six : QStringList());
    // A combo without entries reports an empty current text, which is what the unmatched names
    // expect.
    EXPECT_EQ(u.compression_combo->currentText(), c.methods ? "LZW only" : "");
    // The window is not shown here, so isVisible() would be false for every child; isHidden()
    // tells which widgets were themselves hidden.
    EXPECT_EQ(!u.size_diff_button->isHidden(), c.size_diff);
    EXPECT_EQ(!u.percentage_button->isHidden(), c.percentage);
    EXPECT_EQ(!u.add_algorithm_button->isHidden(), c.add_algorithm);
    EXPECT_EQ(!u.file_info_card->isHidden(), c.cards);
    EXPECT_EQ(!u.stats_card->isHidden(), c.cards);
    EXPECT_FALSE(u.controls_card->isHidden());
    EXPECT_TRUE(u.window->isHidden());
  }
}

TEST(RestrictUiByRole, FindsTheStatsPageWhereverItIs) {
  ScopedWorkdir dir;
  build_main_window();
  Ui& u = ui();
  u.tabs->insertTab(0, new QWidget, "Extra");  // the Stats page is now at index 2
  restrict_ui_by_role("Utilisateur Standard");
  EXPECT_FALSE(u.tabs->isTabVisible(2));
  EXPECT_FALSE(u.tabs->isTabEnabled(2));
  EXPECT_TRUE(u.tabs->isTabVisible(0));
  // Index 1 now holds the page that was first, so hiding a fixed index 1 would fail here.
  EXPECT_TRUE(u.tabs->isTabVisible(1));
}

}  // namespace
