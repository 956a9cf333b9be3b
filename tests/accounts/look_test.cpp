// What the dialogs look like: sizes, texts, layout and the colours of their
// style sheets with and without a palette map.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "accounts/Login.h"

namespace {

// White space between declarations is free; compare sheets without it.
QString normalised(QString sheet) {
  // Takes the white space on both sides of ; : { and }. Spaces inside a value such as "1px solid"
  // stay, because they separate its parts.
  static const QRegularExpression around(R"(\s*([;:{}])\s*)");
  sheet = sheet.simplified().replace(around, "\\1");
  // Works only once the spaces are gone, when "; }" has become ";}". So "QPushButton { color:
  // white; }" ends as "QPushButton{color:white}", equal to the same rule written without its last
  // semicolon. The order of the declarations still counts.
  return sheet.replace(";}", "}").remove(QRegularExpression(";$"));
}

// The sheets with {role} standing for each role's colour.
const char DIALOG[] = "background: {panel_bg}; color: {text_primary}; border-radius: 8px";
const char HEADING[] = "font-size: 18px; font-weight: bold; color: {accent}; padding-bottom: 10px";
const char FIELD[] =
    "background: {secondary_dark}; color: {text_primary}; border: 1px solid {accent_dark}; border-radius: "
    "4px; "
    "padding: 8px; font-size: 13px";
// "white" is a literal and not a role, so the text of this button keeps its colour under each
// palette. The sheet belongs to login_button in the sign-in dialog but to register_button in the
// registration dialog.
const char MAIN_BUTTON[] =
    "QPushButton { background: {accent}; color: white; border-radius: 4px; padding: 8px; font-size: 13px }"
    "QPushButton:hover { background: {accent_light} }";
const char SECOND_BUTTON[] =
    "QPushButton { background: {secondary_dark}; color: {text_primary}; border: 1px solid {accent}; "
    "border-radius: 4px; padding: 8px; font-size: 13px }"
    "QPushButton:hover { background: {accent_dark} }";
const char PROFESSION_LABEL[] = "color: {text_secondary}; font-size: 13px";
const char PROFESSION_LIST[] =
    "QComboBox { background: {secondary_dark}; color: {text_primary}; padding: 8px; border-radius: 4px; "
    "font-size: 12px }"
    "QComboBox::drop-down { border: none; width: 25px }"
    "QComboBox QAbstractItemView { background: {secondary_dark}; color: {text_primary}; "
    "selection-background-color: {accent} }";

// Colours go in before normalising, which would turn "solid {accent_dark}" into
// "solid{accent_dark}" and lose a space the value needs. Each replacement includes both braces, so
// filling {accent} leaves {accent_dark} alone.
QString filled(const char* templ, const ColorMap& colors) {
  QString out = QString::fromLatin1(templ);
  for (const auto& [role, colour] : colors) out.replace("{" + role + "}", colour);
  // A role the map lacks stays in braces and is reported here. The brace that opens a rule does
  // not match, since a space follows it.
  EXPECT_FALSE(out.contains(QRegularExpression(R"(\{[a-z_]+\})")))
      << "role left unfilled: " << out.toStdString();
  return normalised(out);
}

struct PaletteCase {
  const char* label;
  std::optional<ColorMap> given;  // none: no map at all
  // Complete even when the given map is not, since filled needs a colour for each role it meets.
  ColorMap expected;              // the seven roles as the sheets must show them
  friend void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.label; }
};

// Takes base by value, so DARK itself stays unchanged. PartialMap relies on insert replacing the
// colour that DARK already holds for a role.
ColorMap with(ColorMap base, std::initializer_list<ColorMap::Entry> changes) {
  for (const auto& [role, colour] : changes) base.insert(role, colour);
  return base;
}

// The seven roles of the dialogs in the window's dark and light palettes.
const ColorMap DARK{{"panel_bg", "#1A2333"},       {"text_primary", "#E0E0E0"}, {"accent", "#00CED1"},
                    {"secondary_dark", "#1E1E2E"}, {"accent_dark", "#5A6FB5"},  {"accent_light", "#A4B8FF"},
                    {"text_secondary", "#B0C4DE"}};
// The accent equals the one in DARK, so HEADING, which uses no other role, comes out the same for
// both. PartialMap with "#123456" is the case that shows the heading following the map.
const ColorMap LIGHT{{"panel_bg", "#FFFFFF"},       {"text_primary", "#242424"}, {"accent", "#00CED1"},
                     {"secondary_dark", "#E0E0E0"}, {"accent_dark", "#2A6DB5"},  {"accent_light", "#4A90E2"},
                     {"text_secondary", "#686868"}};

class DialogColours : public ::testing::TestWithParam<PaletteCase> {};

}  // namespace

TEST_P(DialogColours, SheetsCarryThePaletteOrTheDarkDefaults) {
  const PaletteCase& c = GetParam();
  // Null for NoMap but a pointer to an empty map for EmptyMap: two different inputs that must both
  // end in the dark colours. It points into the test parameter, which outlives both dialogs.
  const ColorMap* given = c.given ? &*c.given : nullptr;
  const ColorMap& e = c.expected;

  LoginDialog login(nullptr, given);
  // The dialog keeps the map as it was given, without the defaults mixed in: for PartialMap,
  // colors holds two entries while the sheets also show dark colours for the roles it lacks.
  EXPECT_EQ(login.colors, given ? *given : ColorMap());
  EXPECT_EQ(normalised(login.styleSheet()), filled(DIALOG, e));
  EXPECT_EQ(normalised(login.title_label->styleSheet()), filled(HEADING, e));
  EXPECT_EQ(normalised(login.username_input->styleSheet()), filled(FIELD, e));
  EXPECT_EQ(normalised(login.password_input->styleSheet()), filled(FIELD, e));
  EXPECT_EQ(normalised(login.login_button->styleSheet()), filled(MAIN_BUTTON, e));
  EXPECT_EQ(normalised(login.register_button->styleSheet()), filled(SECOND_BUTTON, e));

  RegisterDialog reg(nullptr, given);
  EXPECT_EQ(reg.colors, given ? *given : ColorMap());
  EXPECT_EQ(normalised(reg.styleSheet()), filled(DIALOG, e));
  EXPECT_EQ(normalised(reg.title_label->styleSheet()), filled(HEADING, e));
  for (QLineEdit* field : {reg.username_input, reg.password_input, reg.confirm_password_input})
    EXPECT_EQ(normalised(field->styleSheet()), filled(FIELD, e));
  EXPECT_EQ(normalised(reg.profession_label->styleSheet()), filled(PROFESSION_LABEL, e));
  EXPECT_EQ(normalised(reg.profession_combo->styleSheet()), filled(PROFESSION_LIST, e));
  EXPECT_EQ(normalised(reg.register_button->styleSheet()), filled(MAIN_BUTTON, e));
  EXPECT_EQ(normalised(reg.cancel_button->styleSheet()), filled(SECOND_BUTTON, e));
}

// In PartialMap the two given colours win and the other five roles fall back to DARK. The lambda
// makes each label the end of a test name, so labels must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Palettes, DialogColours,
    ::testing::Values(PaletteCase{"NoMap", std::nullopt, DARK}, PaletteCase{"EmptyMap", ColorMap(), DARK},
                      PaletteCase{"Dark", DARK, DARK}, PaletteCase{"Light", LIGHT, LIGHT},
                      PaletteCase{"PartialMap", ColorMap{{"accent", "#123456"}, {"panel_bg", "#000001"}},
                                  with(DARK, {{"accent", "#123456"}, {"panel_bg", "#000001"}})}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DialogLayout, SignInDialogTextsSizesAndOrder) {
  LoginDialog d;
  EXPECT_EQ(d.windowTitle(), "Connexion");
  // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
  EXPECT_EQ(d.minimumSize(), QSize(350, 250));
  EXPECT_EQ(d.maximumSize(), QSize(350, 250));
  EXPECT_EQ(d.title_label->text(), QString::fromUtf8("Connexion à VOQ"));
  EXPECT_EQ(d.username_input->placeholderText(), "Nom d'utilisateur");
  EXPECT_EQ(d.username_input->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(d.password_input->placeholderText(), "Mot de passe");
  EXPECT_EQ(d.password_input->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.login_button->text(), "Se connecter");
  EXPECT_EQ(d.register_button->text(), "S'inscrire");
  EXPECT_FALSE(d.username.has_value());
  EXPECT_FALSE(d.profession.has_value());

  auto* layout = qobject_cast<QVBoxLayout*>(d.layout());
  // Fatal, because the checks below dereference the layout, and qobject_cast gives null for a
  // layout of another class.
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->contentsMargins(), QMargins(20, 20, 20, 20));
  EXPECT_EQ(layout->spacing(), 15);
  // Also fatal: itemAt returns null past the end, and the lines below call through its result.
  ASSERT_EQ(layout->count(), 5);
  EXPECT_EQ(layout->itemAt(0)->widget(), d.title_label);
  EXPECT_EQ(layout->itemAt(1)->widget(), d.username_input);
  EXPECT_EQ(layout->itemAt(2)->widget(), d.password_input);
  EXPECT_EQ(layout->itemAt(3)->layout(), d.button_layout);
  EXPECT_NE(layout->itemAt(4)->spacerItem(), nullptr);
  ASSERT_EQ(d.button_layout->count(), 2);
  EXPECT_EQ(d.button_layout->itemAt(0)->widget(), d.login_button);
  EXPECT_EQ(d.button_layout->itemAt(1)->widget(), d.register_button);
}

TEST(DialogLayout, RegistrationDialogTextsSizesAndOrder) {
  RegisterDialog d;
  EXPECT_EQ(d.windowTitle(), "Inscription");
  EXPECT_EQ(d.minimumSize(), QSize(350, 350));
  EXPECT_EQ(d.maximumSize(), QSize(350, 350));
  EXPECT_EQ(d.title_label->text(), QString::fromUtf8("Inscription à VOQ"));
  EXPECT_EQ(d.username_input->placeholderText(), "Nom d'utilisateur");
  EXPECT_EQ(d.password_input->placeholderText(), "Mot de passe");
  EXPECT_EQ(d.password_input->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.confirm_password_input->placeholderText(), "Confirmer le mot de passe");
  EXPECT_EQ(d.confirm_password_input->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.profession_label->text(), "Profession:");
  // Compared as one list, so the order counts as well as the wording. The entry at index 0 is the
  // one preselected.
  const QStringList expected{"Utilisateur Standard", "Chercheur", QString::fromUtf8("Ingénieur du son"),
                             QString::fromUtf8("Développeur")};
  QStringList items;
  for (int i = 0; i < d.profession_combo->count(); ++i) items << d.profession_combo->itemText(i);
  EXPECT_EQ(items, expected);
  EXPECT_EQ(d.profession_combo->currentIndex(), 0);
  EXPECT_EQ(d.register_button->text(), "S'inscrire");
  EXPECT_EQ(d.cancel_button->text(), "Annuler");

  auto* layout = qobject_cast<QVBoxLayout*>(d.layout());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->contentsMargins(), QMargins(20, 20, 20, 20));
  EXPECT_EQ(layout->spacing(), 15);
  // Six widgets, the button row and the closing spacer.
  ASSERT_EQ(layout->count(), 8);
  const QWidget* widgets[] = {d.title_label,      d.username_input,
                              d.password_input,   d.confirm_password_input,
                              d.profession_label, d.profession_combo};
  // The index is added to the message, since a mismatch would otherwise show just two pointers.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(layout->itemAt(i)->widget(), widgets[i]) << i;
  EXPECT_EQ(layout->itemAt(6)->layout(), d.button_layout);
  EXPECT_NE(layout->itemAt(7)->spacerItem(), nullptr);
  EXPECT_EQ(d.button_layout->itemAt(0)->widget(), d.register_button);
  EXPECT_EQ(d.button_layout->itemAt(1)->widget(), d.cancel_button);

  // "Annuler" rejects.
  d.show();
  // click() runs the connected slots before it returns, so the outcome can be checked at once
  // without an event loop.
  d.cancel_button->click();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  // Rejected is also the result of a dialog that nobody has closed, so this check is the one that
  // shows the click took effect. It needs the show() above.
  EXPECT_FALSE(d.isVisible());
}
