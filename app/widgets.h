#pragma once
// The button, card and progress bar from which the main window is built. Each
// takes its style sheet from the palette current when it is constructed.

#include <QFrame>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

class QLabel;
class QLayout;
class QVBoxLayout;

// Push button in the "Roboto" 11 font with a soft drop shadow and, when
// `icon_path` names a readable image, an 18 x 18 icon.
class StyledButton : public QPushButton {
  Q_OBJECT
 public:
  explicit StyledButton(const QString& text, const QString& icon_path = QString(), QWidget* parent = nullptr);
};

// Rounded panel with a title; the content goes below it into `content_layout`.
class InfoCard : public QFrame {
  Q_OBJECT
 public:
  explicit InfoCard(const QString& title, QWidget* parent = nullptr);

  void add_widget(QWidget* widget);
  void add_layout(QLayout* layout);

  QLabel* title_label() const { return title_label_; }
  QVBoxLayout* content_layout = nullptr;

 private:
  QLabel* title_label_ = nullptr;
};

// Progress bar from 0 to 100 that starts at "0% - Ready" and shows the
// workers' progress messages beside the percentage.
class EnhancedProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit EnhancedProgressBar(QWidget* parent = nullptr);

 public slots:
  // Shows "<value>% - <message>", or "<value>%" without a message. The text is
  // the bar's format, so it stays until the next call.
  void update_progress(int value, const QString& message = QString());
};
