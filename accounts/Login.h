#pragma once
// The user store ("users.db" in the working folder, one table `users`) and the
// two modal dialogs that guard the main window: sign-in and registration.
// Every store operation opens its own connection and closes it before it
// returns; user input only ever reaches SQL as bound parameters.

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

// Relative: resolved against the working folder at each opening.
inline constexpr char USERS_DB_FILE[] = "users.db";

// The professions offered at registration, in list order; stored and handed
// on exactly as written.
const QStringList& professions();

// Creates the table `users` when it is missing; an existing store is left as
// it is. Throws sqlite::Error (a std::runtime_error with SQLite's message) when
// "users.db" cannot be opened or created or the table cannot be created.
void init_database();

// SHA-256 of the UTF-8 bytes of `password`, as 64 lower-case hex digits.
QString hash_password(const QString& password);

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
