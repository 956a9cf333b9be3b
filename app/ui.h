#pragma once
// The main window and every named widget and layout of it, reachable by name
// for the whole run. Built once, hidden, by build_main_window(); touched only on
// the window's thread.

#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class QGridLayout;

// The top-level window. `_canvases` receives every plot canvas ever made (only
// appended to; QPointer so replaced, deleted canvases read as null).
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  QList<QPointer<QWidget>> _canvases;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

struct Ui {
  MainWindow* window = nullptr;
  // Stats page: where the plots go.
  QVBoxLayout* waveform_preview_layout = nullptr;
  QGridLayout* visualization_layout = nullptr;
  // ... every other named widget of the window is added here by the window builder.
};

Ui& ui();
