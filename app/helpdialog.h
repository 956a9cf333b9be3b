#pragma once
// The modal help window of the header's "?" button: a short description of
// the program and its algorithms, and a button that closes it. Built complete,
// in the palette current at that moment, for every request.

#include <QDialog>

class HelpDialog : public QDialog {
  Q_OBJECT
 public:
  explicit HelpDialog(QWidget* parent = nullptr);

  // The HTML the dialog shows.
  static QString help_html();
};
