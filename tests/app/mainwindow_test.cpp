// The main window as built: its tree, texts, initial states, sheets, icon
// fallbacks and the clicks that the window handles itself.

#include "app/mainwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <variant>

#include "app/droparea.h"
#include "app/helpdialog.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "support/workdir.h"
#include "window_support.h"

namespace {

// What a layout holds at one position: a widget, a nested layout or a stretch.
struct Stretch {
  // Any two stretches are equal. The variant below needs this operator to be comparable.
  bool operator==(const Stretch&) const = default;
};
using Item = std::variant<QWidget*, QLayout*, Stretch>;

// Lists the direct contents of a layout in order, without going into nested layouts. Widgets and
// layouts are kept as pointers, so comparing two lists compares identity, not looks. Whatever is
// neither becomes a Stretch, a fixed spacing included.
std::vector<Item> items(QLayout* layout) {
  std::vector<Item> out;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget())
      out.emplace_back(item->widget());
    else if (item->layout())
      out.emplace_back(item->layout());
    else
      out.emplace_back(Stretch{});
  }
  return out;
}

QString cell_text(QGridLayout* grid, int row, int col) {
  QLayoutItem* item = grid->itemAtPosition(row, col);
  auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
  return label ? label->text() : QStringLiteral("<none>");
}

// Builds the window in a fresh working folder, with or without the icons.
struct WindowFixture : ::testing::Test {
  void build(bool with_icons) {
    // The icons have to be in place before the window is built, since that is when they are looked
    // up.
    if (with_icons) {
      ASSERT_TRUE(copy_project_icons(dir.path()));
    }
    build_main_window();
  }
  ScopedWorkdir dir;
};

// The usual case: icons present and the window built before each test. Tests on WindowFixture
// itself decide when to build.
struct BuiltWindow : WindowFixture {
  void SetUp() override { build(true); }
};

// Compares each layout with the full list of what it should hold, so an extra, missing or swapped
// item fails. The checks after the loop cover what such lists cannot tell: which widget each
// layout is installed on, and what the scroll area and the tabs contain.
TEST_F(BuiltWindow, TreeInOrder) {
  Ui& u = ui();
  ASSERT_NE(u.window, nullptr);
  struct Case {
    const char* name;
    QLayout* layout;
    std::vector<Item> expected;
  };
  // The cards sit between two stretches, which keep them in the middle of the panel. The two plot
  // layouts are expected empty, as nothing has been drawn in a new window.
  const Case cases[] = {
      {"main", u.main_layout, {u.header_frame, u.tabs}},
      {"header", u.header_layout, {u.logo_label, u.header_logo_label, u.mode_toggle_button, u.help_button}},
      {"compression page", u.compression_layout, {u.left_panel}},
      {"cards", u.left_layout, {Stretch{}, u.controls_card, u.file_info_card, u.stats_card, Stretch{}}},
      {"controls",
       u.controls_card->content_layout,
       {u.drop_area, u.load_button, u.recent_files_label, u.recent_files_combo, u.compression_label,
        u.compression_combo, u.compress_button, u.add_algorithm_button, u.playback_layout, u.progress_bar}},
      {"playback", u.playback_layout, {u.play_original_button, u.play_compressed_button}},
      {"file info", u.file_info_card->content_layout, {u.file_label, u.file_details_layout}},
      {"stats", u.stats_card->content_layout, {u.stats_frame, u.stats_buttons_layout}},
      {"stats buttons", u.stats_buttons_layout, {u.size_diff_button, u.percentage_button}},
      {"stats page", u.settings_layout, {u.waveform_card, u.visualization_card}},
      {"waveform card", u.waveform_card->content_layout, {u.waveform_preview_layout}},
      {"analysis card", u.visualization_card->content_layout, {u.visualization_layout}},
      {"waveform plots", u.waveform_preview_layout, {}},
      {"analysis plots", u.visualization_layout, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fatal, because items() reads the layout without a null check.
    ASSERT_NE(c.layout, nullptr);
    EXPECT_TRUE(items(c.layout) == c.expected);
  }

  EXPECT_EQ(u.window->layout(), u.main_layout);
  EXPECT_EQ(u.header_frame->layout(), u.header_layout);
  EXPECT_EQ(u.compression_tab->layout(), u.compression_layout);
  EXPECT_EQ(u.left_widget->layout(), u.left_layout);
  EXPECT_EQ(u.stats_frame->layout(), u.stats_layout);
  EXPECT_EQ(u.settings_tab->layout(), u.settings_layout);
  EXPECT_EQ(u.left_panel->widget(), u.left_widget);
  // Position 1 of the header is the logo named second in the header case above.
  EXPECT_EQ(u.header_layout->itemAt(1)->alignment(), Qt::AlignLeft);

  ASSERT_EQ(u.tabs->count(), 2);
  EXPECT_EQ(u.tabs->widget(0), u.compression_tab);
  EXPECT_EQ(u.tabs->widget(1), u.settings_tab);
  EXPECT_EQ(u.tabs->tabText(0), "Compression");
  EXPECT_EQ(u.tabs->tabText(1), "Stats");
  EXPECT_EQ(u.tabs->currentIndex(), 0);
  EXPECT_TRUE(u.window->_canvases.isEmpty());
}

TEST_F(BuiltWindow, GridsAndStatisticsLabels) {
  Ui& u = ui();
  // Row by row the caption and the initial value. The labels in the next array follow the same
  // order, so one row index serves both.
  const char* const details[][2] = {
      {"Durée:", "0.00 seconds"},
      {"Canaux:", "0"},
      {"Fréquence d'échantillonnage:", "0 Hz"},
      {"Profondeur:", "0 bits"},
  };
  QLabel* const values[] = {u.duration_label, u.channels_label, u.sample_rate_label, u.bit_depth_label};
  EXPECT_EQ(u.file_details_layout->rowCount(), 4);
  EXPECT_EQ(u.file_details_layout->columnCount(), 2);
  // The value column takes the spare width, and the captions keep their natural size.
  EXPECT_EQ(u.file_details_layout->columnStretch(1), 1);
  EXPECT_EQ(u.file_details_layout->verticalSpacing(), 5);
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(cell_text(u.file_details_layout, row, 0), QString::fromUtf8(details[row][0]));
    EXPECT_EQ(u.file_details_layout->itemAtPosition(row, 1)->widget(), values[row]);
    EXPECT_EQ(values[row]->text(), QString::fromUtf8(details[row][1]));
    auto* caption = qobject_cast<QLabel*>(u.file_details_layout->itemAtPosition(row, 0)->widget());
    // These captions have no sheet of their own, unlike the statistics captions, the first of
    // which is compared with an exact sheet further down.
    EXPECT_TRUE(caption->styleSheet().isEmpty());
  }

  // The keys are what the statistics code writes into, spelled as they are.
  const QStringList keys{"original", "compresseé", "différence", "pourcentage"};
  // In the order of the keys above: the same index gives the key, the caption and the grid row.
  const QStringList captions{
      "Taille Originale :", "Taille Compressée:", "Différence:", "Taux de Compression:"};
  // The keys must come back in row order. Sorted, "original" would stand third, so a container
  // that sorts its keys would fail here.
  EXPECT_EQ(u.stats_labels.keys(), keys);
  EXPECT_EQ(u.stats_layout->verticalSpacing(), 5);
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(cell_text(u.stats_layout, row, 0), captions[row]);
    QLabel* value = u.stats_labels.value(keys[row]);
    ASSERT_NE(value, nullptr);
    // The label found by key must be the very one in the grid, or the statistics would be written
    // where nobody sees them.
    EXPECT_EQ(u.stats_layout->itemAtPosition(row, 1)->widget(), value);
    EXPECT_EQ(value->text(), "0.00");
  }
  // The accent is part of the key: the correctly spelled word is no key, and looking it up gives
  // null.
  EXPECT_EQ(u.stats_labels.value("compressé"), nullptr);
}

TEST_F(BuiltWindow, WindowTextsSizesAndStates) {
  Ui& u = ui();
  // Building does not show the window. Tests that need it on screen call show() themselves.
  EXPECT_TRUE(u.window->isHidden());
  EXPECT_EQ(u.window->windowTitle(), "Compresseur Audio VOQ");
  // Position first, then size: at 100, 100, and 1400 wide by 900 high.
  EXPECT_EQ(u.window->geometry(), QRect(100, 100, 1400, 900));
  EXPECT_EQ(u.window->minimumSize(), QSize(1000, 700));
  EXPECT_EQ(u.main_layout->contentsMargins(), QMargins(15, 15, 15, 15));
  EXPECT_EQ(u.header_layout->contentsMargins(), QMargins(0, 0, 0, 8));
  EXPECT_EQ(u.header_frame->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(u.compression_layout->spacing(), 15);
  EXPECT_EQ(u.left_layout->spacing(), 10);
  EXPECT_EQ(u.left_layout->alignment(), Qt::AlignCenter);
  EXPECT_TRUE(u.left_panel->widgetResizable());
  EXPECT_EQ(u.left_panel->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(u.left_panel->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_EQ(u.playback_layout->spacing(), 10);
  EXPECT_EQ(u.stats_buttons_layout->spacing(), 10);
  EXPECT_EQ(u.settings_layout->contentsMargins(), QMargins(15, 15, 15, 15));
  EXPECT_EQ(u.settings_layout->spacing(), 10);

  // The expected state of one widget. The text is whatever text_of reads from it, empty for kinds
  // it does not know.
  struct Case {
    QWidget* widget;
    QString text;
    QString tooltip;
    bool enabled;
    bool hidden;
  };
  // Reads the text of buttons, labels and cards, a card through its title label. Combo boxes and
  // the progress bar give an empty string, which is why their texts are checked apart, after the
  // loop.
  auto text_of = [](QWidget* w) -> QString {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* c = qobject_cast<InfoCard*>(w)) return c->title_label()->text();
    return QString();
  };
  // The compress button and both play buttons start disabled, as there is nothing to compress or
  // play yet. The algorithm button and the progress bar start hidden but enabled.
  const Case cases[] = {
      {u.mode_toggle_button, "\U0001F319", "Toggle Dark/Light Mode", true, false},
      {u.help_button, "?", "Afficher l'aide et la documentation", true, false},
      {u.controls_card, "Contrôles de compression", "", true, false},
      {u.drop_area, "Déposez le fichier audio ici", "", true, false},
      {u.load_button, "Sélectionner un fichier", "", true, false},
      {u.recent_files_label, "Fichiers récents:", "", true, false},
      {u.recent_files_combo, "", "Sélectionner un fichier récemment utilisé", true, false},
      {u.compression_label, "Méthode de compression:", "", true, false},
      {u.compression_combo, "", "Choisir une méthode de compression", true, false},
      {u.compress_button, "Compresser", "", false, false},
      {u.add_algorithm_button, "Ajouter Algorithme", "", true, true},
      {u.play_original_button, "Play Original", "", false, false},
      {u.play_compressed_button, "Play Compressé", "", false, false},
      {u.progress_bar, "", "", true, true},
      {u.file_info_card, "Informations sur le fichier audio", "", true, false},
      {u.file_label, "Aucun fichier sélectionné", "", true, false},
      {u.stats_card, "Statistiques de compression", "", true, false},
      {u.size_diff_button, "Afficher différence", "", true, false},
      {u.percentage_button, "Afficher %", "", true, false},
      {u.waveform_card, "Aperçu de la forme d'onde", "", true, false},
      {u.visualization_card, "Analyse de compression", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString() + " / " + c.widget->metaObject()->className());
    EXPECT_EQ(text_of(c.widget), c.text);
    EXPECT_EQ(c.widget->toolTip(), c.tooltip);
    EXPECT_EQ(c.widget->isEnabled(), c.enabled);
    // isHidden() tells whether the widget itself is hidden, whatever its parents are. isVisible()
    // would be of no use here: it is false for every widget of a window that has not been shown.
    EXPECT_EQ(c.widget->isHidden(), c.hidden);
    // A widget that was created but not put into the window would pass the other checks and fail
    // this one.
    EXPECT_TRUE(u.window->isAncestorOf(c.widget));
  }
  EXPECT_EQ(u.file_label->alignment(), Qt::AlignCenter);
  EXPECT_EQ(u.progress_bar->text(), "0% - Ready");
  // Equal minimum and maximum sizes make the buttons fixed squares. Their sheet has a radius of
  // 14px, half of 28, which makes them round. They show text, not an icon.
  for (StyledButton* round : {u.mode_toggle_button, u.help_button}) {
    EXPECT_EQ(round->minimumSize(), QSize(28, 28));
    EXPECT_EQ(round->maximumSize(), QSize(28, 28));
    EXPECT_TRUE(round->icon().isNull());
  }

  EXPECT_EQ(u.compression_combo->count(), 6);
  QStringList methods;
  for (int i = 0; i < u.compression_combo->count(); ++i) methods << u.compression_combo->itemText(i);
  // The order counts as well as the names, and the first entry is the one selected at the start.
  EXPECT_EQ(methods, QStringList({"LZW only", "Huffman only", "Huffman + LZW", "Huffman + LZW + Masquage",
                                  "Huffman + Masquage", "LZW + Masquage"}));
  EXPECT_EQ(u.compression_combo->currentText(), "LZW only");
  EXPECT_EQ(u.recent_files_combo->count(), 0);
}

// Long sheets are checked by pieces in order, which leaves spacing and further properties free.
// Short ones are compared whole in the second table.
TEST_F(BuiltWindow, SheetsCarryTheDarkColourTexts) {
  Ui& u = ui();
  struct Case {
    const char* name;
    QWidget* widget;
    QStringList pieces;  // each must appear in the sheet, in this order
  };
  // A selector followed by a property ties the two together loosely: the property must come
  // somewhere after that selector. For the tabs, the second "background: #00CED1;" thus has to
  // follow "QTabBar::tab:selected {".
  const Case cases[] = {
      {"round button",
       u.mode_toggle_button,
       {"QPushButton {", "background: #00CED1;", "color: #E0E0E0;", "border-radius: 14px;",
        "font-weight: bold;", "font-size: 16px;", "QPushButton:hover {", "background: #A4B8FF;"}},
      {"tabs",
       u.tabs,
       {"QTabWidget::pane {", "border: 1px solid #00CED1;", "QTabBar::tab {", "background: #1A2333;",
        "color: #B0C4DE;", "padding: 8px 18px;", "QTabBar::tab:selected {", "background: #00CED1;",
        "QTabBar::tab:hover:!selected {", "background: #1E1E2E;"}},
      {"scroll panel",
       u.left_panel,
       {"QScrollArea {", "background: transparent;", "QScrollBar:vertical {", "background: #1A2333;",
        "width: 8px;", "QScrollBar::handle:vertical {", "background: #00CED1;",
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {", "height: 0px;"}},
      {"method combo",
       u.compression_combo,
       {"QComboBox {", "background: #121212;", "color: #E0E0E0;", "QComboBox::drop-down {", "width: 25px;",
        "QComboBox QAbstractItemView {", "background: #121212;", "selection-background-color: #00CED1;"}},
      {"styled button",
       u.load_button,
       {"QPushButton {", "background: #121212;", "QPushButton:hover {", "stop:0 #00CED1, stop:1 #5A6FB5",
        "QPushButton:pressed {", "QPushButton:disabled {", "background: #1E1E2E;", "color: #B0C4DE;"}},
      {"progress bar",
       u.progress_bar,
       {"QProgressBar {", "border: 1px solid #00CED1;", "QProgressBar::chunk {"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString sheet = c.widget->styleSheet();
    // The search for each piece starts where the last match ended, so a piece listed twice needs
    // two places in the sheet. In the combo's sheet the second "background: #121212;" must come
    // after the one of the box itself.
    qsizetype at = 0;
    for (const QString& piece : c.pieces) {
      const qsizetype found = sheet.indexOf(piece, at);
      EXPECT_GE(found, 0) << piece.toStdString() << " in " << sheet.toStdString();
      // A missing piece leaves the position where it was, so one failure does not make the pieces
      // after it fail too.
      if (found >= 0) at = found + piece.size();
    }
  }
  EXPECT_EQ(u.recent_files_combo->styleSheet(), u.compression_combo->styleSheet());

  // A widget and the whole text of its sheet.
  struct Exact {
    QWidget* widget;
    const char* sheet;
  };
  // An empty text means that the widget has no sheet of its own. That holds for the window and its
  // plain containers, so the colours are set on the individual widgets.
  const Exact exact[] = {
      {u.file_label,
       "font-size: 13px; padding: 8px; background: #1E1E2E; border-radius: 4px; color: #B0C4DE;"},
      {u.recent_files_label, "color: #B0C4DE; font-size: 13px;"},
      {u.compression_label, "color: #B0C4DE; font-size: 13px; margin-top: 10px;"},
      {u.duration_label, "color: #B0C4DE; font-size: 12px;"},
      {u.bit_depth_label, "color: #B0C4DE; font-size: 12px;"},
      {u.stats_layout->itemAtPosition(0, 0)->widget(), "color: #B0C4DE; font-size: 12px;"},
      {u.stats_labels.value("pourcentage"), "color: #E0E0E0; font-size: 12px;"},
      {u.header_logo_label, "background: transparent;"},
      {u.window, ""},
      {u.header_frame, ""},
      {u.compression_tab, ""},
      {u.left_widget, ""},
      {u.stats_frame, ""},
      {u.settings_tab, ""},
      {u.logo_label, ""},
  };
  for (const Exact& e : exact) {
    SCOPED_TRACE(e.widget->metaObject()->className());
    EXPECT_EQ(e.widget->styleSheet(), QString::fromUtf8(e.sheet));
  }
  // Nothing is set for the whole application either. A sheet there would reach every widget and
  // the dialogs too.
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

// Every sheet of the window must parse: the toolkit warns about one that does
// not when it polishes the widget.
TEST_F(BuiltWindow, EverySheetParses) {
  QStringList warnings;
  // A message handler is a plain function pointer, so the lambda cannot capture the list. It
  // reaches it through this static pointer instead.
  static QStringList* sink = nullptr;
  sink = &warnings;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtWarningMsg || type == QtCriticalMsg) *sink << m;
      });
  // Grabbing renders the window without showing it, and that polishes the widgets drawn. The page
  // of the other tab is not drawn until it is the current one, hence the second grab.
  ui().window->grab();
  ui().tabs->setCurrentIndex(1);
  ui().window->grab();
  // The old handler goes back before anything is checked, as the sink points to a local list that
  // is gone when the test returns.
  qInstallMessageHandler(previous);
  // Other warnings, about fonts for instance, may turn up on some platforms and do not count. On
  // failure the whole list is printed.
  EXPECT_TRUE(warnings.filter("stylesheet", Qt::CaseInsensitive).isEmpty())
      << warnings.join('\n').toStdString();
}

// Uses the plain fixture because each case prepares its own folder before it builds. The two logos
// fall back independently of each other: a broken SVG replaces only the second.
TEST_F(WindowFixture, IconsAndTheirFallbacks) {
  // The first two flags prepare the folder, the last two say which logos must then be real images.
  struct Case {
    const char* name;
    bool copy_icons;
    bool break_svg;
    bool has_logo_pixmap;
    bool svg_logo;
  };
  const Case cases[] = {
      {"all icons", true, false, true, true},
      {"no icons folder", false, false, false, false},
      {"unreadable SVG logo", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedWorkdir own;  // each case in a folder of its own
    if (c.copy_icons) {
      ASSERT_TRUE(copy_project_icons(own.path()));
    }
    if (c.break_svg) {
      QFile svg(own.file("icons/Logo.svg"));
      // Truncation removes the old drawing entirely, so no valid remains follow the broken text.
      ASSERT_TRUE(svg.open(QIODevice::WriteOnly | QIODevice::Truncate));
      // Not well-formed XML, so the renderer cannot load it. The file is closed at the end of this
      // block, before the window is built, so the text is on disk by then.
      svg.write("<svg this is not");
    }
    build_main_window();
    Ui& u = ui();

    EXPECT_EQ(!u.logo_pixmap.isNull(), c.has_logo_pixmap);
    // The label is in the first place of the header in every case. Only its pixmap and its sheet
    // differ.
    EXPECT_EQ(u.header_layout->itemAt(0)->widget(), u.logo_label);
    EXPECT_TRUE(u.logo_label->text().isEmpty());
    if (c.has_logo_pixmap) {
      const QPixmap shown = u.logo_label->pixmap();
      EXPECT_FALSE(shown.isNull());
      // At most 35 each way, not exactly: an image that is not square and keeps its proportions
      // fills only one side.
      EXPECT_LE(shown.width(), 35);
      EXPECT_LE(shown.height(), 35);
      EXPECT_TRUE(u.logo_label->styleSheet().isEmpty());
    } else {
      EXPECT_TRUE(u.logo_label->pixmap().isNull());
      // Set only in the fallback, as the empty sheet required above for a real image shows.
      EXPECT_EQ(u.logo_label->styleSheet(), "font-size: 28px; color: #00CED1;");
    }

    EXPECT_EQ(u.header_logo_fallback, !c.svg_logo);
    EXPECT_EQ(u.header_layout->itemAt(1)->widget(), u.header_logo_label);
    if (c.svg_logo) {
      // The type of the widget tells which way was taken: QSvgWidget is no QLabel, so each branch
      // casts to its own kind and a null means the wrong one.
      auto* svg = qobject_cast<QSvgWidget*>(u.header_logo_label);
      ASSERT_NE(svg, nullptr);
      EXPECT_TRUE(svg->renderer()->isValid());
      // The widget is fixed at 120 by 60. Without this mode a drawing of other proportions would
      // be stretched to fill it.
      EXPECT_EQ(svg->renderer()->aspectRatioMode(), Qt::KeepAspectRatio);
      EXPECT_EQ(svg->minimumSize(), QSize(120, 60));
      EXPECT_EQ(svg->maximumSize(), QSize(120, 60));
      EXPECT_EQ(svg->styleSheet(), "background: transparent;");
    } else {
      auto* text = qobject_cast<QLabel*>(u.header_logo_label);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->text(), "Logo");
      EXPECT_EQ(text->styleSheet(), "font-size: 24px; color: #00CED1;");
      // The text must not be held to the fixed size of the drawing.
      EXPECT_NE(text->maximumSize(), QSize(120, 60));
      // A drawing that failed to load must not stay in the window as an unused child.
      EXPECT_TRUE(u.window->findChildren<QSvgWidget*>().isEmpty());
    }

    // The button icons depend only on the folder: they are there with a broken logo too, and
    // without the folder each button is left with its text alone.
    for (StyledButton* button :
         {u.load_button, u.compress_button, u.add_algorithm_button, u.play_original_button,
          u.play_compressed_button, u.size_diff_button, u.percentage_button})
      EXPECT_EQ(button->icon().isNull(), !c.copy_icons) << button->text().toStdString();
  }
}

// Closes the next modal window that opens, after checking it.
void close_next_modal(std::function<void(QWidget*)> check) {
  // To be called before the click. The click blocks inside the dialog's own event loop, and it is
  // that loop which fires this timer.
  QTimer::singleShot(0, [check] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
      // No dialog is open yet, so look again in 10 ms. The check is captured by value, since the
      // call that received it has returned by then.
      QTimer::singleShot(10, [check] { close_next_modal(check); });
      return;
    }
    check(modal);
    // Runs even when the check has failed: an assertion inside it leaves only the check. The
    // dialog is thus closed in either case, and the click that waits for it can return.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
}

TEST_F(BuiltWindow, HelpClicksBuildAFreshDialogEachTime) {
  Ui& u = ui();
  u.window->show();
  // Only the number of entries is used. The dialogs are gone by the end, so the pointers must not
  // be followed, and comparing them would prove nothing, as a new dialog may get the address of
  // the old one.
  QList<QWidget*> seen;
  for (int click = 0; click < 2; ++click) {
    close_next_modal([&](QWidget* modal) {
      auto* help = qobject_cast<HelpDialog*>(modal);
      ASSERT_NE(help, nullptr);
      EXPECT_EQ(help->parentWidget(), u.window);
      EXPECT_EQ(help->windowTitle(), "Aide - Compresseur Audio");
      seen << help;
    });
    u.help_button->click();  // returns when the modal dialog has closed
  }
  ASSERT_EQ(seen.size(), 2);
  // No event loop runs between the last click and this line, so the dialog must already be
  // destroyed when the click returns.
  EXPECT_TRUE(u.window->findChildren<HelpDialog*>().isEmpty()) << "a closed help dialog stays behind";
}

TEST_F(BuiltWindow, AddAlgorithmShowsAnInformationBox) {
  Ui& u = ui();
  u.window->show();
  // The button is built hidden, so it has to be shown first.
  u.add_algorithm_button->show();
  // Set on the last line of the check, so it stays false both when no box opened and when an
  // assertion stopped the check early.
  bool checked = false;
  close_next_modal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Info");
    EXPECT_EQ(box->text(),
              "Fonctionnalité à implémenter dans le code : Ajouter un nouvel algorithme de compression");
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    checked = true;
  });
  u.add_algorithm_button->click();
  EXPECT_TRUE(checked);
}

TEST_F(BuiltWindow, LoadButtonOpensTheAudioFileDialog) {
  Ui& u = ui();
  u.window->show();
  bool checked = false;
  close_next_modal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Open Audio File");
    // A single filter with all four extensions, so the dialog offers no other choice.
    EXPECT_EQ(dialog->nameFilters(), QStringList("Audio Files (*.wav *.mp3 *.flac *.ogg)"));
    // Only one file that exists can be chosen, not a new name or a folder.
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    checked = true;
  });
  u.load_button->click();  // cancelled: nothing is loaded
  EXPECT_TRUE(checked);
}

// No icons are copied here, so this also builds twice with the fallbacks.
TEST(MainWindow, BuildingAgainReplacesTheWindow) {
  ScopedWorkdir dir;
  build_main_window();
  QPointer<MainWindow> first = ui().window;
  build_main_window();
  // The first window must be destroyed within the second build. No event loop runs in between, so
  // a deferred deletion would still leave the pointer set.
  EXPECT_TRUE(first.isNull());
  ASSERT_NE(ui().window, nullptr);
  // One entry for each of the four statistics: the map is filled anew and does not keep entries of
  // the first window.
  EXPECT_EQ(ui().stats_labels.size(), 4u);
}

}  // namespace
