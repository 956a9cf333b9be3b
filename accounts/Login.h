#pragma once
// The two modal dialogs that guard the main window: sign-in and registration.
// They read and add accounts through the user store (accounts/user_store.h).

#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>

#include "accounts/colormap.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The professions offered at registration, in list order; stored and handed
// on exactly as written.
const QStringList& professions();

// The colour of each role the dialogs use when their map has no such key:
// the dark palette's values.
extern const ColorMap DIALOG_DEFAULT_COLORS;

class LoginDialog : public QDialog {
  Q_OBJECT
 public:
  // `colors` is copied; null or an empty map leaves `colors` empty and
  // DIALOG_DEFAULT_COLORS gives every role.
  explicit LoginDialog(QWidget* parent = nullptr, const ColorMap* colors = nullptr);

  ColorMap colors;
  // Set once, just before the dialog is accepted.
  std::optional<QString> username;
  std::optional<QString> profession;

  QLabel* title_label = nullptr;
  QLineEdit* username_input = nullptr;
  QLineEdit* password_input = nullptr;
  QHBoxLayout* button_layout = nullptr;
  QPushButton* login_button = nullptr;
  QPushButton* register_button = nullptr;

 public slots:
  void handle_login();
  void show_register_dialog();
};

class RegisterDialog : public QDialog {
  Q_OBJECT
 public:
  explicit RegisterDialog(QWidget* parent = nullptr, const ColorMap* colors = nullptr);

  ColorMap colors;

  QLabel* title_label = nullptr;
  QLineEdit* username_input = nullptr;
  QLineEdit* password_input = nullptr;
  QLineEdit* confirm_password_input = nullptr;
  QLabel* profession_label = nullptr;
  QComboBox* profession_combo = nullptr;
  QHBoxLayout* button_layout = nullptr;
  QPushButton* register_button = nullptr;
  QPushButton* cancel_button = nullptr;

 public slots:
  void handle_register();
};
