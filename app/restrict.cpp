/*
 * Applies a common locked baseline first, then lets the one branch whose text matches grant back
 * what that profession may use. Each branch therefore states only its differences, and unmatched
 * text simply keeps the baseline.
 */
#include "app/restrict.h"

#include <QComboBox>
#include <QTabWidget>

#include "app/mainwindow.h"
#include "app/ui.h"
#include "app/widgets.h"

void restrict_ui_by_role(const QString& profession) {
  Ui& u = ui();
  // Looked up by page, so the calls below hold wherever the tab sits.
  const int stats_tab_index = u.tabs->indexOf(u.settings_tab);

  u.tabs->setTabEnabled(stats_tab_index, false);
  u.size_diff_button->setVisible(false);
  u.percentage_button->setVisible(false);
  u.add_algorithm_button->setVisible(false);
  u.file_info_card->setVisible(true);
  u.stats_card->setVisible(true);

  // addItems appends, so without this a second call would list every method twice.
  u.compression_combo->clear();
  const QStringList compression_types = compression_method_names();

  if (profession == QStringLiteral("Utilisateur Standard")) {
    // A disabled tab still shows greyed out in the bar; hiding removes it.
    u.tabs->setTabVisible(stats_tab_index, false);
    u.compression_combo->addItems(compression_types);
    u.file_info_card->setVisible(false);
    u.stats_card->setVisible(false);
  } else if (profession == QStringLiteral("Ingénieur du son")) {
    u.compression_combo->addItems(compression_types);
    u.tabs->setTabEnabled(stats_tab_index, true);
  } else if (profession == QStringLiteral("Chercheur")) {
    u.compression_combo->addItems(compression_types);
    u.tabs->setTabEnabled(stats_tab_index, true);
    u.size_diff_button->setVisible(true);
    u.percentage_button->setVisible(true);
  } else if (profession == QStringLiteral("Développeur")) {
    u.compression_combo->addItems(compression_types);
    u.tabs->setTabEnabled(stats_tab_index, true);
    u.size_diff_button->setVisible(true);
    u.percentage_button->setVisible(true);
    u.add_algorithm_button->setVisible(true);
  }
}
