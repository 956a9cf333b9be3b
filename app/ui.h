#pragma once
// The main window and every named widget and layout of it, reachable by name
// for the whole run. Built once, hidden, by build_main_window(); touched only on
// the window's thread.

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <utility>
#include <vector>

#include "app/plot_state.h"

class QCloseEvent;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;
class DropArea;
class EnhancedProgressBar;
class InfoCard;
class StyledButton;

// The top-level window. `_canvases` receives every plot canvas ever made (only
// appended to; QPointer so replaced, deleted canvases read as null).
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  QList<QPointer<QWidget>> _canvases;
  PlotState plot_state;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// The statistics value labels by key, in the order the keys were inserted.
class LabelMap {
 public:
  void insert(const QString& key, QLabel* label);
  // The label under `key`, or null.
  QLabel* value(const QString& key) const;
  bool contains(const QString& key) const { return value(key) != nullptr; }
  QStringList keys() const;
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<std::pair<QString, QLabel*>> entries_;
};

struct Ui {
  MainWindow* window = nullptr;
  QVBoxLayout* main_layout = nullptr;

  // Header.
  QFrame* header_frame = nullptr;
  QHBoxLayout* header_layout = nullptr;
  QPixmap logo_pixmap;  // null when "icons/L.png" is missing
  QLabel* logo_label = nullptr;
  // A QSvgWidget, or a QLabel reading "Logo" when the SVG could not be rendered
  // at start-up (then `header_logo_fallback` is true and there is no SVG to reload).
  QWidget* header_logo_label = nullptr;
  bool header_logo_fallback = false;
  StyledButton* mode_toggle_button = nullptr;
  StyledButton* help_button = nullptr;
  QTabWidget* tabs = nullptr;

  // "Compression" page.
  QWidget* compression_tab = nullptr;
  QHBoxLayout* compression_layout = nullptr;
  QScrollArea* left_panel = nullptr;
  QWidget* left_widget = nullptr;
  QHBoxLayout* left_layout = nullptr;

  InfoCard* controls_card = nullptr;
  DropArea* drop_area = nullptr;
  StyledButton* load_button = nullptr;
  QLabel* recent_files_label = nullptr;
  QComboBox* recent_files_combo = nullptr;
  QLabel* compression_label = nullptr;
  QComboBox* compression_combo = nullptr;
  StyledButton* compress_button = nullptr;
  StyledButton* add_algorithm_button = nullptr;
  QHBoxLayout* playback_layout = nullptr;
  StyledButton* play_original_button = nullptr;
  StyledButton* play_compressed_button = nullptr;
  EnhancedProgressBar* progress_bar = nullptr;

  InfoCard* file_info_card = nullptr;
  QLabel* file_label = nullptr;
  QGridLayout* file_details_layout = nullptr;
  QLabel* duration_label = nullptr;
  QLabel* channels_label = nullptr;
  QLabel* sample_rate_label = nullptr;
  QLabel* bit_depth_label = nullptr;

  InfoCard* stats_card = nullptr;
  QFrame* stats_frame = nullptr;
  QGridLayout* stats_layout = nullptr;
  // Keys "original", "compresseé", "différence", "pourcentage".
  LabelMap stats_labels;
  QHBoxLayout* stats_buttons_layout = nullptr;
  StyledButton* size_diff_button = nullptr;
  StyledButton* percentage_button = nullptr;

  // "Stats" page: where the plots go.
  QWidget* settings_tab = nullptr;
  QVBoxLayout* settings_layout = nullptr;
  InfoCard* waveform_card = nullptr;
  QVBoxLayout* waveform_preview_layout = nullptr;
  InfoCard* visualization_card = nullptr;
  QGridLayout* visualization_layout = nullptr;
};

Ui& ui();
