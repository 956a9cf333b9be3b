/*
 * Builds the sign-in and registration dialogs and connects their buttons to the user store. Each
 * constructor copies the palette it is given, turns it into style sheets through a short-lived
 * DialogColors and adds its widgets from top to bottom with the shared helpers. A click on the
 * main button reads and checks the fields, then hands on the password only as a hash. Sign-in
 * looks the account up and keeps its name and profession in the dialog before accepting;
 * registration accepts once the store reports the account added. Registration opens modally from
 * sign-in and does not sign the user in.
 */
#include "accounts/Login.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounts/sqlite.h"
#include "accounts/user_store.h"

namespace {

const QString ERROR_TITLE = QStringLiteral("Erreur");
const QString EMPTY_FIELDS_TEXT = QStringLiteral("Veuillez entrer un nom d'utilisateur et un mot de passe.");
const QString WRONG_CREDENTIALS_TEXT = QStringLiteral("Nom d'utilisateur ou mot de passe incorrect.");
const QString MISMATCH_TEXT = QStringLiteral("Les mots de passe ne correspondent pas.");
const QString NAME_TAKEN_TEXT = QStringLiteral("Ce nom d'utilisateur existe déjà.");
const QString DATABASE_ERROR_PREFIX = QStringLiteral("Erreur de base de données : ");

// Overwrites a copy of a password before it is released, so that the text
// does not linger in freed memory after the click that used it.
void wipe(QString& secret) {
  // The characters are overwritten while the string still has its length; after clear() there
  // would be nothing left to fill.
  secret.fill(QChar(u'\0'));
  secret.clear();
}

// Each role the dialogs use, from `colors` or else from the defaults.
struct DialogColors {
  explicit DialogColors(const ColorMap& colors)
      : panel_bg(role(colors, "panel_bg")),
        text_primary(role(colors, "text_primary")),
        accent(role(colors, "accent")),
        secondary_dark(role(colors, "secondary_dark")),
        accent_dark(role(colors, "accent_dark")),
        accent_light(role(colors, "accent_light")),
        text_secondary(role(colors, "text_secondary")) {}

  static QString role(const ColorMap& colors, const char* name) {
    const QString key = QString::fromLatin1(name);
    // The default is looked up before value() runs, even when `colors` has the key. Each name
    // passed here must therefore exist in DIALOG_DEFAULT_COLORS, or operator[] throws
    // std::out_of_range and the dialog cannot be built. With a map that holds just "accent", that
    // colour comes from the map and the other six from the defaults.
    return colors.value(key, DIALOG_DEFAULT_COLORS[key]);
  }

  QString panel_bg, text_primary, accent, secondary_dark, accent_dark, accent_light, text_secondary;

  QString dialog_sheet() const {
    return QStringLiteral("background: %1; color: %2; border-radius: 8px;").arg(panel_bg, text_primary);
  }
  QString heading_sheet() const {
    return QStringLiteral("font-size: 18px; font-weight: bold; color: %1; padding-bottom: 10px;").arg(accent);
  }
  QString field_sheet() const {
    return QStringLiteral(
               "background: %1; color: %2; border: 1px solid %3; border-radius: 4px; padding: 8px; "
               "font-size: 13px;")
        .arg(secondary_dark, text_primary, accent_dark);
  }
  QString main_button_sheet() const {
    return QStringLiteral(
               "QPushButton { background: %1; color: white; border-radius: 4px; padding: 8px; "
               "font-size: 13px; } "
               "QPushButton:hover { background: %2; }")
        .arg(accent, accent_light);
  }
  QString second_button_sheet() const {
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; "
               "padding: 8px; font-size: 13px; } "
               "QPushButton:hover { background: %4; }")
        .arg(secondary_dark, text_primary, accent, accent_dark);
  }
  QString profession_label_sheet() const {
    return QStringLiteral("color: %1; font-size: 13px;").arg(text_secondary);
  }
  QString profession_list_sheet() const {
    // %1 and %2 occur twice, for the closed box and for its popup list, and arg() fills both
    // places with the same colour.
    return QStringLiteral(
               "QComboBox { background: %1; color: %2; padding: 8px; border-radius: 4px; font-size: 12px; } "
               "QComboBox::drop-down { border: none; width: 25px; } "
               "QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %3; }")
        .arg(secondary_dark, text_primary, accent);
  }
};

// What both dialogs share: title, icon, fixed size, sheet and the vertical
// layout with its heading.
QVBoxLayout* build_frame(QDialog* dialog, const DialogColors& c, const QString& title, int height,
                         const QString& heading, QLabel*& title_label) {
  dialog->setWindowTitle(title);
  dialog->setWindowIcon(QIcon(QStringLiteral("icons/Logo.ico")));
  // The height must fit the caller's widgets, since the user cannot resize the dialog: 250 for
  // sign-in, 350 for registration with its extra field and profession list. Adding a widget means
  // raising that number.
  dialog->setFixedSize(350, height);
  dialog->setStyleSheet(c.dialog_sheet());

  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(15);

  title_label = new QLabel(heading, dialog);
  title_label->setStyleSheet(c.heading_sheet());
  layout->addWidget(title_label);
  return layout;
}

// Appends below what the layout already holds, so the order of calls is the order on screen. With
// `secret` the typed text is masked, but text() still returns it as typed.
QLineEdit* add_field(QDialog* dialog, QVBoxLayout* layout, const DialogColors& c, const QString& placeholder,
                     bool secret) {
  auto* field = new QLineEdit(dialog);
  field->setPlaceholderText(placeholder);
  if (secret) field->setEchoMode(QLineEdit::Password);
  field->setStyleSheet(c.field_sheet());
  layout->addWidget(field);
  return field;
}

QHBoxLayout* add_buttons(QDialog* dialog, QVBoxLayout* layout, const DialogColors& c,
                         const QString& main_text, const QString& second_text, QPushButton*& primary,
                         QPushButton*& secondary) {
  // Made without a parent, because addLayout() below hands the row to the outer layout, which then
  // owns it.
  auto* row = new QHBoxLayout();
  primary = new QPushButton(main_text, dialog);
  primary->setStyleSheet(c.main_button_sheet());
  secondary = new QPushButton(second_text, dialog);
  secondary->setStyleSheet(c.second_button_sheet());
  row->addWidget(primary);
  row->addWidget(secondary);
  layout->addLayout(row);
  // Takes up the spare height below the buttons, which keeps the widgets together at the top;
  // anything added to the layout later would land under this gap.
  layout->addStretch();
  return row;
}

ColorMap copy_or_empty(const ColorMap* colors) { return colors ? *colors : ColorMap(); }

}  // namespace

// Built during static initialisation, so a dialog must not be created from another file's static
// initialiser, where this map could still be unconstructed.
const ColorMap DIALOG_DEFAULT_COLORS{
    {"panel_bg", "#1A2333"},       {"text_primary", "#E0E0E0"}, {"accent", "#00CED1"},
    {"secondary_dark", "#1E1E2E"}, {"accent_dark", "#5A6FB5"},  {"accent_light", "#A4B8FF"},
    {"text_secondary", "#B0C4DE"},
};

const QStringList& professions() {
  static const QStringList list{QStringLiteral("Utilisateur Standard"), QStringLiteral("Chercheur"),
                                QStringLiteral("Ingénieur du son"), QStringLiteral("Développeur")};
  return list;
}

LoginDialog::LoginDialog(QWidget* parent, const ColorMap* colors_in)
    : QDialog(parent), colors(copy_or_empty(colors_in)) {
  // Reads the member copy rather than the pointer, which may be null. The sheets are set as
  // finished text, so `c` may end with the constructor.
  const DialogColors c(colors);
  auto* layout =
      build_frame(this, c, QStringLiteral("Connexion"), 250, QStringLiteral("Connexion à VOQ"), title_label);
  username_input = add_field(this, layout, c, QStringLiteral("Nom d'utilisateur"), false);
  password_input = add_field(this, layout, c, QStringLiteral("Mot de passe"), true);
  button_layout = add_buttons(this, layout, c, QStringLiteral("Se connecter"), QStringLiteral("S'inscrire"),
                              login_button, register_button);
  connect(login_button, &QPushButton::clicked, this, &LoginDialog::handle_login);
  connect(register_button, &QPushButton::clicked, this, &LoginDialog::show_register_dialog);
}

void LoginDialog::handle_login() {
  const QString name = username_input->text().trimmed();
  // Registration trims passwords the same way, so " abc " and "abc" give the same hash. If just
  // one side stopped trimming, a password typed with blanks at its ends would no longer match.
  QString password = password_input->text().trimmed();
  if (name.isEmpty() || password.isEmpty()) {
    wipe(password);
    QMessageBox::warning(this, ERROR_TITLE, EMPTY_FIELDS_TEXT);
    return;
  }

  std::optional<Account> account;
  try {
    account = find_account(name);
  } catch (const sqlite::Error&) {
    // A store that cannot be read ends this attempt silently; the dialog
    // stays open and the next click tries again.
    wipe(password);
    return;
  }
  // `account` is tested first because an unknown name leaves it empty. Once `match` is true,
  // reading account->profession further down is valid too.
  const bool match = account && account->password_hash == hash_password(password);
  wipe(password);

  if (!match) {
    QMessageBox::warning(this, ERROR_TITLE, WRONG_CREDENTIALS_TEXT);
    return;
  }
  // Both values are set before accept(), so a caller whose exec() returns Accepted finds them
  // filled. `name` is the trimmed text, the same that was looked up.
  username = name;
  profession = account->profession;
  // Nobody reads the field after a sign-in; do not keep the password in it.
  password_input->clear();
  accept();
}

void LoginDialog::show_register_dialog() {
  // Can live on the stack because exec() returns only after the dialog has closed. Passing
  // `colors` gives registration the same palette as this dialog.
  RegisterDialog dialog(this, &colors);
  if (dialog.exec() == QDialog::Accepted)
    QMessageBox::information(this, QStringLiteral("Succès"),
                             QStringLiteral("Inscription réussie ! Veuillez vous connecter."));
}

RegisterDialog::RegisterDialog(QWidget* parent, const ColorMap* colors_in)
    : QDialog(parent), colors(copy_or_empty(colors_in)) {
  const DialogColors c(colors);
  auto* layout = build_frame(this, c, QStringLiteral("Inscription"), 350, QStringLiteral("Inscription à VOQ"),
                             title_label);
  username_input = add_field(this, layout, c, QStringLiteral("Nom d'utilisateur"), false);
  password_input = add_field(this, layout, c, QStringLiteral("Mot de passe"), true);
  confirm_password_input = add_field(this, layout, c, QStringLiteral("Confirmer le mot de passe"), true);

  profession_label = new QLabel(QStringLiteral("Profession:"), this);
  profession_label->setStyleSheet(c.profession_label_sheet());
  layout->addWidget(profession_label);

  profession_combo = new QComboBox(this);
  profession_combo->addItems(professions());
  profession_combo->setCurrentIndex(0);
  profession_combo->setStyleSheet(c.profession_list_sheet());
  layout->addWidget(profession_combo);

  button_layout = add_buttons(this, layout, c, QStringLiteral("S'inscrire"), QStringLiteral("Annuler"),
                              register_button, cancel_button);
  connect(register_button, &QPushButton::clicked, this, &RegisterDialog::handle_register);
  connect(cancel_button, &QPushButton::clicked, this, &RegisterDialog::reject);
}

void RegisterDialog::handle_register() {
  const QString name = username_input->text().trimmed();
  QString password = password_input->text().trimmed();
  QString confirmation = confirm_password_input->text().trimmed();
  const QString profession = profession_combo->currentText();

  // Stays null when the input passes. Emptiness is tested first: a blank password with a blank
  // confirmation gets the empty-fields text, while "abc" with a blank confirmation gets the
  // mismatch text.
  const QString* refusal = nullptr;
  if (name.isEmpty() || password.isEmpty())
    refusal = &EMPTY_FIELDS_TEXT;
  else if (password != confirmation)
    refusal = &MISMATCH_TEXT;
  if (refusal) {
    wipe(password);
    wipe(confirmation);
    QMessageBox::warning(this, ERROR_TITLE, *refusal);
    return;
  }

  // From here on the hash is enough, so both plain copies are wiped before the store is opened,
  // where a statement may wait for a lock.
  const QString password_hash = hash_password(password);
  wipe(password);
  wipe(confirmation);

  const RegistrationResult result = add_account(name, password_hash, profession);
  // Added alone closes the dialog; the other outcomes leave it open with the fields as typed, so
  // the user can change them and click again.
  switch (result.outcome) {
    case Registration::Added:
      accept();
      break;
    case Registration::NameTaken:
      QMessageBox::warning(this, ERROR_TITLE, NAME_TAKEN_TEXT);
      break;
    case Registration::Failed:
      QMessageBox::warning(this, ERROR_TITLE, DATABASE_ERROR_PREFIX + result.error);
      break;
    case Registration::StoreUnavailable:
      // The store could not be opened: this click ends without a message and
      // the dialog stays open for another try.
      break;
  }
}
