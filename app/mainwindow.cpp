/*
 * Builds the main window and wires its buttons: a header above two tabs, the first with three
 * cards for control, file information and statistics, the second with two cards for plots. Each
 * build_ function stores its widgets in the shared Ui record, through which the handlers find them
 * later. The widgets are made without a parent and get one when a layout, tab widget or scroll
 * area takes them in, so deleting the window deletes them too. Clicks pass through on_click and
 * run_handler, which stops a std::exception before it reaches Qt's event loop. Closing the window
 * ends the workers first.
 */
#include "app/mainwindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/droparea.h"
#include "app/handlers.h"
#include "app/helpdialog.h"
#include "app/sheets.h"
#include "app/theme.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "app/window_state.h"
#include "codec/appstate.h"
#include "codec/container.h"

namespace {

// The radius of 14px is half of the 28 px side that round_button fixes, which makes the square
// button a circle; change both together.
const char* const kCircularButtonSheet =
    "QPushButton { background: {accent}; color: {text_primary}; border-radius: 14px; font-weight: bold; "
    "font-size: 16px; }\n"
    "QPushButton:hover { background: {accent_light}; }";

// The pane's margin of -1px pulls its border up against the tabs. The hover rule excludes the
// selected tab, which so keeps its accent colour under the pointer.
const char* const kTabSheet =
    "QTabWidget::pane { border: 1px solid {accent}; border-radius: 6px; margin-top: -1px; }\n"
    "QTabBar::tab { background: {panel_bg}; color: {text_secondary}; padding: 8px 18px; margin: 2px; "
    "border-top-left-radius: 6px; border-top-right-radius: 6px; font-size: 13px; }\n"
    "QTabBar::tab:selected { background: {accent}; color: {text_primary}; font-weight: bold; }\n"
    "QTabBar::tab:hover:!selected { background: {secondary_dark}; color: {text_primary}; }";

// Setting the add-line and sub-line heights to 0 removes the arrow buttons at the ends of the bar.
// The vertical bar alone is styled because build_compression_tab switches the horizontal one off.
const char* const kScrollPanelSheet =
    "QScrollArea { background: transparent; border: none; }\n"
    "QScrollBar:vertical { background: {panel_bg}; width: 8px; margin: 0px; }\n"
    "QScrollBar::handle:vertical { background: {accent}; min-height: 20px; border-radius: 4px; }\n"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }";

// The drop-down list is a separate item view inside the combo box, so it needs its own selector to
// get the same colours.
const char* const kComboSheet =
    "QComboBox { background: {primary_dark}; color: {text_primary}; padding: 8px; border-radius: 4px; "
    "font-size: 12px; }\n"
    "QComboBox::drop-down { border: none; width: 25px; }\n"
    "QComboBox QAbstractItemView { background: {primary_dark}; color: {text_primary}; "
    "selection-background-color: {accent}; }";

const char* const kStatusSheet =
    "font-size: 13px; padding: 8px; background: {secondary_dark}; border-radius: 4px; color: "
    "{text_secondary};";
const char* const kSmallCaptionSheet = "color: {text_secondary}; font-size: 13px;";
const char* const kMethodCaptionSheet = "color: {text_secondary}; font-size: 13px; margin-top: 10px;";
const char* const kSecondaryValueSheet = "color: {text_secondary}; font-size: 12px;";
const char* const kPrimaryValueSheet = "color: {text_primary}; font-size: 12px;";
// It names no colour role, so build_header can set it without with_colors.
const char* const kSvgLogoSheet = "background: transparent;";
const char* const kLogoFallbackSheet = "font-size: 28px; color: {accent};";
const char* const kSvgLogoFallbackSheet = "font-size: 24px; color: {accent};";

// Plain text: these labels show file names and messages, which are never
// read as markup.
QLabel* sheeted_label(const QString& text, const char* sheet) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(with_colors(sheet));
  return label;
}

// The combo box comes back empty and without a parent; the caller fills it and puts it into a
// layout.
QComboBox* combo_box(const QString& tooltip) {
  auto* combo = new QComboBox;
  combo->setStyleSheet(with_colors(kComboSheet));
  combo->setToolTip(tooltip);
  return combo;
}

StyledButton* round_button(const QString& text, const QString& tooltip) {
  auto* button = new StyledButton(text);
  button->setFixedSize(28, 28);
  button->setStyleSheet(with_colors(kCircularButtonSheet));
  button->setToolTip(tooltip);
  return button;
}

// The dialog lives on the stack and is destroyed when exec() returns. exec() runs its own event
// loop, so queued worker signals are still handled while the help is open.
void show_help() {
  HelpDialog dialog(ui().window);
  dialog.exec();
}

void show_add_algorithm_info() {
  QMessageBox::information(
      ui().window, QStringLiteral("Info"),
      QStringLiteral(
          "Fonctionnalité à implémenter dans le code : Ajouter un nouvel algorithme de compression"),
      QMessageBox::Ok);
}

// Clicks call the handler without the clicked signal's checked flag.
void on_click(StyledButton* button, void (*handler)()) {
  // With the button as context object, the connection ends with the button. The result of
  // run_handler is ignored, so a click whose handler fails shows nothing by itself.
  QObject::connect(button, &QPushButton::clicked, button, [handler] { run_handler(handler); });
}

void build_header(Ui& u) {
  u.header_frame = new QFrame;
  u.header_frame->setFrameShape(QFrame::NoFrame);
  u.header_layout = new QHBoxLayout(u.header_frame);
  u.header_layout->setContentsMargins(0, 0, 0, 8);

  // The icon paths are relative, so they resolve against the process's working directory. A file
  // that is missing or unreadable gives a null pixmap, and the label is then left empty.
  u.logo_pixmap = QPixmap(QStringLiteral("icons/L.png"));
  u.logo_label = new QLabel;
  if (u.logo_pixmap.isNull()) {
    u.logo_label->setText(QString());
    u.logo_label->setStyleSheet(with_colors(kLogoFallbackSheet));
  } else {
    // The image is fitted into 35 x 35 with its proportions kept: 140 x 80 becomes 35 x 20. The
    // unscaled pixmap stays in Ui.
    u.logo_label->setPixmap(u.logo_pixmap.scaled(35, 35, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  u.header_layout->addWidget(u.logo_label);

  auto* svg = new QSvgWidget(QStringLiteral("icons/Logo.svg"));
  svg->setFixedSize(120, 60);
  svg->renderer()->setAspectRatioMode(Qt::KeepAspectRatio);
  // Whether the SVG loaded is known only after the widget has been constructed, hence the check at
  // this point.
  if (svg->renderer()->isValid()) {
    svg->setStyleSheet(kSvgLogoSheet);
    u.header_logo_label = svg;
    u.header_logo_fallback = false;
  } else {
    // The widget has no parent yet and Ui does not point to it, so it must be deleted by hand
    // before the text label takes its place. header_logo_fallback records which of the two kinds
    // header_logo_label points to.
    delete svg;
    u.header_logo_label = sheeted_label(QStringLiteral("Logo"), kSvgLogoFallbackSheet);
    u.header_logo_fallback = true;
  }
  u.header_layout->addWidget(u.header_logo_label, 0, Qt::AlignLeft);

  u.mode_toggle_button = round_button(QStringLiteral("\U0001F319"), QStringLiteral("Toggle Dark/Light Mode"));
  on_click(u.mode_toggle_button, &toggle_theme);
  u.header_layout->addWidget(u.mode_toggle_button);
  u.help_button = round_button(QStringLiteral("?"), QStringLiteral("Afficher l'aide et la documentation"));
  on_click(u.help_button, &show_help);
  u.header_layout->addWidget(u.help_button);
}

// Cards are filled from top to bottom in the order of the add_widget calls. The buttons that need
// audio or a result start disabled, and the completion handlers of loads and compressions enable
// them.
void build_controls_card(Ui& u) {
  u.controls_card = new InfoCard(QStringLiteral("Contrôles de compression"));

  u.drop_area = new DropArea;
  u.controls_card->add_widget(u.drop_area);

  u.load_button =
      new StyledButton(QStringLiteral("Sélectionner un fichier"), QStringLiteral("icons/load.png"));
  on_click(u.load_button, &open_audio_file_dialog);
  u.controls_card->add_widget(u.load_button);

  u.recent_files_label = sheeted_label(QStringLiteral("Fichiers récents:"), kSmallCaptionSheet);
  u.controls_card->add_widget(u.recent_files_label);
  // It starts empty; show_loaded_file adds the base name of each file loaded, skipping a name that
  // is already listed.
  u.recent_files_combo = combo_box(QStringLiteral("Sélectionner un fichier récemment utilisé"));
  u.controls_card->add_widget(u.recent_files_combo);

  u.compression_label = sheeted_label(QStringLiteral("Méthode de compression:"), kMethodCaptionSheet);
  u.controls_card->add_widget(u.compression_label);
  u.compression_combo = combo_box(QStringLiteral("Choisir une méthode de compression"));
  // compress_audio passes the selected item's text to the CompressionWorker as the method, so
  // these entries are identifiers as well as captions and must not be reworded here alone.
  u.compression_combo->addItems(compression_method_names());
  u.compression_combo->setCurrentIndex(0);
  u.controls_card->add_widget(u.compression_combo);

  u.compress_button = new StyledButton(QStringLiteral("Compresser"), QStringLiteral("icons/compress.png"));
  // Enabled by show_loaded_file once audio is loaded and no compression is running, and disabled
  // again by compress_audio while one runs.
  u.compress_button->setEnabled(false);
  on_click(u.compress_button, &compress_audio);
  u.controls_card->add_widget(u.compress_button);

  u.add_algorithm_button =
      new StyledButton(QStringLiteral("Ajouter Algorithme"), QStringLiteral("icons/add.png"));
  u.add_algorithm_button->setVisible(false);
  on_click(u.add_algorithm_button, &show_add_algorithm_info);
  u.controls_card->add_widget(u.add_algorithm_button);

  u.playback_layout = new QHBoxLayout;
  u.playback_layout->setSpacing(10);
  u.play_original_button =
      new StyledButton(QStringLiteral("Play Original"), QStringLiteral("icons/play.png"));
  u.play_original_button->setEnabled(false);
  on_click(u.play_original_button, &play_original_audio);
  u.playback_layout->addWidget(u.play_original_button);
  u.play_compressed_button =
      new StyledButton(QStringLiteral("Play Compressé"), QStringLiteral("icons/play.png"));
  // Enabled when a compression finishes. A reconstructed file left on disk by an earlier run does
  // not enable it.
  u.play_compressed_button->setEnabled(false);
  on_click(u.play_compressed_button, &play_compressed_audio);
  u.playback_layout->addWidget(u.play_compressed_button);
  u.controls_card->add_layout(u.playback_layout);

  u.progress_bar = new EnhancedProgressBar;
  // An explicit hide outlasts the showing of the parent window, so the bar stays out of sight
  // until a load or a compression shows it.
  u.progress_bar->setVisible(false);
  u.controls_card->add_widget(u.progress_bar);
}

void build_file_info_card(Ui& u) {
  u.file_info_card = new InfoCard(QStringLiteral("Informations sur le fichier audio"));

  // Besides the file name, this label carries the status and error messages of the handlers, which
  // write to it through show_status.
  u.file_label = sheeted_label(QStringLiteral("Aucun fichier sélectionné"), kStatusSheet);
  u.file_label->setAlignment(Qt::AlignCenter);
  u.file_info_card->add_widget(u.file_label);

  u.file_details_layout = new QGridLayout;
  u.file_details_layout->setColumnStretch(1, 1);
  u.file_details_layout->setVerticalSpacing(5);
  // Each row pairs a caption with the address of the Ui member for its value label. The loop
  // stores the new label through that address, so the member is set and the label placed in one
  // pass.
  const std::pair<const char*, QLabel** const> rows[] = {
      {"Durée:", &u.duration_label},
      {"Canaux:", &u.channels_label},
      {"Fréquence d'échantillonnage:", &u.sample_rate_label},
      {"Profondeur:", &u.bit_depth_label},
  };
  // Matched to rows by index: row 0 shows "Durée:" beside "0.00 seconds". A new row needs an entry
  // in both arrays and a higher loop limit.
  const char* const initial[] = {"0.00 seconds", "0", "0 Hz", "0 bits"};
  for (int row = 0; row < 4; ++row) {
    u.file_details_layout->addWidget(new QLabel(QString::fromUtf8(rows[row].first)), row, 0);
    *rows[row].second = sheeted_label(QString::fromUtf8(initial[row]), kSecondaryValueSheet);
    u.file_details_layout->addWidget(*rows[row].second, row, 1);
  }
  u.file_info_card->add_layout(u.file_details_layout);
}

void build_stats_card(Ui& u) {
  u.stats_card = new InfoCard(QStringLiteral("Statistiques de compression"));

  u.stats_frame = new QFrame;
  u.stats_frame->setFrameShape(QFrame::NoFrame);
  u.stats_layout = new QGridLayout(u.stats_frame);
  u.stats_layout->setVerticalSpacing(5);
  const QStringList labels{QStringLiteral("Taille Originale :"), QStringLiteral("Taille Compressée:"),
                           QStringLiteral("Différence:"), QStringLiteral("Taux de Compression:")};
  // These keys are what the statistics handlers look up, so they must match the spelling there to
  // the letter, accents included. They run parallel to the captions: index 1 shows "Taille
  // Compressée:" and is stored under "compresseé".
  const QStringList keys{QStringLiteral("original"), QStringLiteral("compresseé"),
                         QStringLiteral("différence"), QStringLiteral("pourcentage")};
  for (int i = 0; i < 4; ++i) {
    u.stats_layout->addWidget(sheeted_label(labels[i], kSecondaryValueSheet), i, 0);
    QLabel* value = sheeted_label(QStringLiteral("0.00"), kPrimaryValueSheet);
    u.stats_labels.insert(keys[i], value);
    u.stats_layout->addWidget(value, i, 1);
  }
  u.stats_card->add_widget(u.stats_frame);

  u.stats_buttons_layout = new QHBoxLayout;
  u.stats_buttons_layout->setSpacing(10);
  u.size_diff_button =
      new StyledButton(QStringLiteral("Afficher différence"), QStringLiteral("icons/size.png"));
  // Both statistics buttons are enabled from the start; their handlers check that the files exist
  // and report it in the status when they do not.
  on_click(u.size_diff_button, &show_size_difference);
  u.stats_buttons_layout->addWidget(u.size_diff_button);
  u.percentage_button =
      new StyledButton(QStringLiteral("Afficher %"), QStringLiteral("icons/percentage.png"));
  on_click(u.percentage_button, &show_compression_percentage);
  u.stats_buttons_layout->addWidget(u.percentage_button);
  u.stats_card->add_layout(u.stats_buttons_layout);
}

void build_compression_tab(Ui& u) {
  u.compression_tab = new QWidget;
  u.compression_layout = new QHBoxLayout(u.compression_tab);
  u.compression_layout->setSpacing(15);

  u.left_panel = new QScrollArea;
  // The scroll area resizes its content to the viewport, so the row of cards uses the full width
  // and the stretches on either side have space to share.
  u.left_panel->setWidgetResizable(true);
  u.left_panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  u.left_panel->setStyleSheet(with_colors(kScrollPanelSheet));

  u.left_widget = new QWidget;
  u.left_layout = new QHBoxLayout(u.left_widget);
  u.left_layout->setSpacing(10);
  u.left_layout->setAlignment(Qt::AlignCenter);

  // The three cards must exist before the addWidget calls below read their pointers from Ui.
  build_controls_card(u);
  build_file_info_card(u);
  build_stats_card(u);
  // Together with the equal stretch after the last card, this keeps the group centred when the
  // panel is wider than the cards.
  u.left_layout->addStretch();
  // Top-aligned, each card keeps its own height instead of stretching its
  // content to the height of the tallest card.
  u.left_layout->addWidget(u.controls_card, 0, Qt::AlignTop);
  u.left_layout->addWidget(u.file_info_card, 0, Qt::AlignTop);
  u.left_layout->addWidget(u.stats_card, 0, Qt::AlignTop);
  u.left_layout->addStretch();

  // Set only after left_widget has its layout, as QScrollArea requires; a layout added later would
  // leave the content invisible. The scroll area takes ownership of the widget.
  u.left_panel->setWidget(u.left_widget);
  u.compression_layout->addWidget(u.left_panel);
}

// The layouts inside both cards are left empty here and kept in Ui, so content can be added after
// the window is built.
void build_settings_tab(Ui& u) {
  u.settings_tab = new QWidget;
  u.settings_layout = new QVBoxLayout(u.settings_tab);
  u.settings_layout->setContentsMargins(15, 15, 15, 15);
  u.settings_layout->setSpacing(10);

  u.waveform_card = new InfoCard(QStringLiteral("Aperçu de la forme d'onde"));
  u.waveform_preview_layout = new QVBoxLayout;
  u.waveform_card->add_layout(u.waveform_preview_layout);
  u.settings_layout->addWidget(u.waveform_card);

  u.visualization_card = new InfoCard(QStringLiteral("Analyse de compression"));
  u.visualization_layout = new QGridLayout;
  u.visualization_card->add_layout(u.visualization_layout);
  u.settings_layout->addWidget(u.visualization_card);
}

}  // namespace

// Every registered worker has ended before the window goes, so no worker
// outlives the event loop.
void MainWindow::closeEvent(QCloseEvent* event) {
  // The window stays open until this call returns; accepting the event then lets Qt go on with the
  // close.
  cleanup_threads();
  event->accept();
}

// Keeps the order of compression_types, whose first entry is therefore the method selected at
// startup. The length is passed explicitly because a string_view need not end in a null character.
QStringList compression_method_names() {
  QStringList names;
  for (std::string_view name : compression_types)
    names << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  return names;
}

// Can be called again to replace the window, and leaves showing the new one to the caller.
void build_main_window() {
  // Deleting the window destroys its child widgets, after which the pointers in Ui dangle; the
  // reset on the next line clears them before anything is built. On the first call the pointer is
  // null and delete does nothing.
  delete ui().window;
  ui() = Ui{};
  Ui& u = ui();

  u.window = new MainWindow;
  u.window->setWindowTitle(QStringLiteral("Compresseur Audio VOQ"));
  u.window->setGeometry(100, 100, 1400, 900);
  u.window->setMinimumSize(1000, 700);
  u.main_layout = new QVBoxLayout(u.window);
  u.main_layout->setContentsMargins(15, 15, 15, 15);

  build_header(u);
  u.main_layout->addWidget(u.header_frame);

  u.tabs = new QTabWidget;
  u.tabs->setStyleSheet(with_colors(kTabSheet));
  build_compression_tab(u);
  build_settings_tab(u);
  // The tabs' contents must be complete pointers in Ui by now, and addTab gives them to the tab
  // widget. Compression is added first and so has index 0, the tab selected below.
  u.tabs->addTab(u.compression_tab, QStringLiteral("Compression"));
  u.tabs->addTab(u.settings_tab, QStringLiteral("Stats"));
  u.tabs->setCurrentIndex(0);
  u.main_layout->addWidget(u.tabs);
}
