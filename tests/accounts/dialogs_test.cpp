/*
 * Tests the sign-in and registration dialogs from the outside: it types into real widgets, clicks
 * real buttons and then looks at the message box, the dialog's result and the rows in users.db.
 * The helpers sign_in() and register_user() each make one attempt in a new dialog, so what carries
 * over from one attempt to the next within a test is the database. Rows are read back with SQLite
 * directly through read_users(), which checks storage separately from the dialogs. Many tests loop
 * over a table of cases on one shared database, so the order of the rows in those tables can
 * matter.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <optional>

#include "accounts/Login.h"
#include "accounts/dialog_driver.h"
#include "accounts/user_store.h"
#include "support/workdir.h"

namespace {

// Expected wording, spelled out here and not taken from the dialogs: a change of text there must
// be repeated here.
const QString EMPTY = "Veuillez entrer un nom d'utilisateur et un mot de passe.";
const QString WRONG = "Nom d'utilisateur ou mot de passe incorrect.";
const QString MISMATCH = "Les mots de passe ne correspondent pas.";
const QString TAKEN = QString::fromUtf8("Ce nom d'utilisateur existe déjà.");

// read_users() returns the raw bytes of the columns, so a QString has to become UTF-8 before it is
// compared with a row.
std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// If no box appeared, `box` still holds its defaults (NoIcon, empty title and text), so a missing
// warning fails all four checks and not just the first.
void expect_warning(const BoxSeen& box, const QString& text) {
  EXPECT_TRUE(box.shown);
  EXPECT_EQ(box.icon, QMessageBox::Warning);
  EXPECT_EQ(box.title, "Erreur");
  EXPECT_EQ(box.text, text);
}

struct SignIn {
  BoxSeen box;
  bool accepted = false;
  // Empty until a sign-in succeeds, which lets a test tell "never set" from "set to an empty
  // text".
  std::optional<QString> username, profession;
};

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override { init_database(); }

  // One attempt in a fresh sign-in dialog, typed and clicked as a user would.
  static SignIn sign_in(const QString& name, const QString& password) {
    LoginDialog dialog;
    dialog.show();
    type_into(dialog.username_input, name);
    type_into(dialog.password_input, password);
    SignIn result;
    result.box = click_and_read_box(dialog.login_button);
    // The dialog is opened with show(), not exec(), so the outcome is read from result(), which
    // stays at Rejected unless the dialog accepts.
    result.accepted = dialog.result() == QDialog::Accepted;
    if (result.box.shown) {
      // Compared here because `dialog` is a local: once sign_in() returns, box.parent points to a
      // destroyed widget and must not be used.
      EXPECT_EQ(result.box.parent, &dialog);
    }
    result.username = dialog.username;
    result.profession = dialog.profession;
    if (result.box.shown) {
      // A refused attempt leaves the dialog open and the fields as typed.
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.username_input->text(), name);
      EXPECT_EQ(dialog.password_input->text(), password);
    }
    return result;
  }

  // One attempt in a fresh registration dialog; true when it was accepted.
  static bool register_user(const QString& name, const QString& password, const QString& confirmation,
                            int profession = 0, BoxSeen* box = nullptr) {
    RegisterDialog dialog;
    dialog.show();
    type_into(dialog.username_input, name);
    type_into(dialog.password_input, password);
    type_into(dialog.confirm_password_input, confirmation);
    dialog.profession_combo->setCurrentIndex(profession);
    const BoxSeen seen = click_and_read_box(dialog.register_button);
    // Written whether or not a box appeared, so a caller can also check that there was none.
    if (box) *box = seen;
    if (seen.shown) {
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(seen.parent, &dialog);
      EXPECT_EQ(dialog.username_input->text(), name);
      EXPECT_EQ(dialog.password_input->text(), password);
      EXPECT_EQ(dialog.confirm_password_input->text(), confirmation);
    }
    return dialog.result() == QDialog::Accepted;
  }
  // Confirms with the same password. A third argument of type int, even a literal 0, matches this
  // overload exactly, while a text selects the one above.
  static bool register_user(const QString& name, const QString& password, int profession = 0) {
    return register_user(name, password, password, profession);
  }

  // As a member it is constructed before SetUp() runs and destroyed after the test body, so
  // init_database() and the relative path "users.db" both fall within its lifetime.
  ScopedWorkdir dir;
};

}  // namespace

TEST_F(Dialogs, SignInRefusalsShowTheirWarningAndKeepTheDialogOpen) {
  struct Case {
    const char* label;
    // False means the case needs a store without accounts. Such rows must come first, because an
    // account registered for one row stays for the rows after it.
    bool seeded;
    QString name, password, message;
  } cases[] = {
      {"empty store", false, "alice", "se cret", WRONG},
      {"both empty", true, "", "", EMPTY},
      {"name only spaces", true, "   ", "se cret", EMPTY},
      {"password only spaces", true, "alice", "    ", EMPTY},
      {"unknown name", true, "bob", "se cret", WRONG},
      {"wrong password", true, "alice", "secret!", WRONG},
      {"inner space missing", true, "alice", "secret", WRONG},
      {"name in another case", true, "Alice", "se cret", WRONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the first seeded row registers alice; the later ones find her in the table. Registering
    // her again would be refused as a name already taken.
    if (c.seeded && read_users().empty()) {
      ASSERT_TRUE(register_user("alice", "se cret"));
    }
    const SignIn result = sign_in(c.name, c.password);
    expect_warning(result.box, c.message);
    EXPECT_FALSE(result.accepted);
    EXPECT_FALSE(result.username.has_value());
    EXPECT_FALSE(result.profession.has_value());
  }
}

TEST_F(Dialogs, RegistrationRefusalsShowTheirWarningAndChangeNothing) {
  ASSERT_TRUE(register_user("alice", "pw", 1));
  // Refused attempts below use profession 2 and, for alice, the password "other", so overwriting
  // her row (profession 1, "pw") would show up as a difference from this snapshot, as would an
  // added row.
  const std::vector<UserRow> before = read_users();
  struct Case {
    const char* label;
    QString name, password, confirmation, message;
  } cases[] = {
      {"empty name", "", "pw", "pw", EMPTY},
      {"name only spaces", "  \t ", "pw", "pw", EMPTY},
      {"password only spaces", "bob", "   ", "   ", EMPTY},
      {"empty confirmation", "bob", "pw", "", MISMATCH},
      {"different confirmation", "bob", "pw", "pW", MISMATCH},
      {"confirmation without the inner space", "bob", "p w", "pw", MISMATCH},
      {"existing name", "alice", "other", "other", TAKEN},
      {"existing name with spaces around", "  alice ", "other", "other", TAKEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BoxSeen box;
    EXPECT_FALSE(register_user(c.name, c.password, c.confirmation, 2, &box));
    expect_warning(box, c.message);
    EXPECT_EQ(read_users(), before);
  }
}

TEST_F(Dialogs, RegisteredAccountSignsInWithTrimmedNameAndPassword) {
  struct Case {
    const char* label;
    QString reg_name, reg_password;
    int profession;
    QString login_name, login_password;
    std::string stored_name, stored_password;
  } cases[] = {
      {"spaces around the name", "  alice  ", "pw", 0, "alice", "pw", "alice", "pw"},
      {"name typed with spaces at sign-in", "bob", "pw", 1, " bob\t", "pw", "bob", "pw"},
      {"spaces around the password", "carol", "  p w  ", 2, "carol", "p w", "carol", "p w"},
      {"password typed with spaces at sign-in", "dave", "p w", 3, "dave", "   p w ", "dave", "p w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(register_user(c.reg_name, c.reg_password, c.profession));
    // Rows come ordered by rowid and accounts pile up over the loop, so the last row is the one
    // just registered.
    const UserRow stored = read_users().back();
    // Outer spaces are dropped before hashing and inner ones kept: "  p w  " must be stored as the
    // hash of "p w".
    EXPECT_EQ(stored, (UserRow{c.stored_name, utf8(hash_password(QString::fromStdString(c.stored_password))),
                               utf8(professions()[c.profession])}));

    const SignIn result = sign_in(c.login_name, c.login_password);
    EXPECT_FALSE(result.box.shown) << result.box.text.toStdString();
    EXPECT_TRUE(result.accepted);
    // The dialog reports the trimmed name, not the typed one: " bob\t" gives "bob".
    EXPECT_EQ(result.username, QString::fromStdString(c.stored_name));
    EXPECT_EQ(result.profession, professions()[c.profession]);
  }
}

TEST_F(Dialogs, NamesDifferingInCaseAreSeparateAccountsAndEqualPasswordsShareAHash) {
  ASSERT_TRUE(register_user("alice", "one", 0));
  ASSERT_TRUE(register_user("ALICE", "two", 1));
  ASSERT_TRUE(register_user("bob", "one", 3));

  const std::vector<UserRow> rows = read_users();
  ASSERT_EQ(rows.size(), 3u);
  // Rows follow the order of registration: 0 is alice with "one", 1 is ALICE with "two", 2 is bob
  // with "one".
  EXPECT_EQ(rows[0].password_hash, rows[2].password_hash);
  EXPECT_NE(rows[0].password_hash, rows[1].password_hash);
  EXPECT_EQ(rows[0].password_hash, utf8(hash_password("one")));

  EXPECT_EQ(sign_in("alice", "one").profession, professions()[0]);
  EXPECT_EQ(sign_in("ALICE", "two").profession, professions()[1]);
  EXPECT_EQ(sign_in("bob", "one").profession, professions()[3]);
  // Swapping the two passwords shows that each spelling is checked against its own row; a lookup
  // ignoring case could let one of these through.
  EXPECT_EQ(sign_in("alice", "two").box.text, WRONG);
  EXPECT_EQ(sign_in("ALICE", "one").box.text, WRONG);
}

TEST_F(Dialogs, HostileAndLongTextsAreStoredAndComparedExactly) {
  // Being longer than 256 characters, it is inserted by type_into() in one go and not typed key by
  // key.
  const QString long_text = QString("x;'\"").repeated(1500);  // 6000 characters
  const std::pair<QString, QString> cases[] = {
      {"o'brien", "it's \"quoted\""},
      {"a; b;", "pass;word;"},
      {"x'); DROP TABLE users; --", "' OR '1'='1"},
      {QString::fromUtf8("Zoë Ølstrøm-李"), QString::fromUtf8("mötdepässe ключ")},
      {long_text, long_text + "!"},
  };
  for (const auto& [name, password] : cases) {
    SCOPED_TRACE(name.left(40).toStdString());
    ASSERT_TRUE(register_user(name, password));
    EXPECT_EQ(read_users().back().username, utf8(name));
    EXPECT_EQ(read_users().back().password_hash, utf8(hash_password(password)));

    EXPECT_EQ(sign_in(name, password).username, name);
    QString near_miss = password;
    // For the last case this turns long_text + "!" back into long_text, so the two passwords
    // differ only in character 6001, and a password cut short before hashing would be accepted
    // here.
    near_miss.chop(1);
    EXPECT_EQ(sign_in(name, near_miss).box.text, WRONG);
  }
  EXPECT_EQ(read_users().size(), std::size(cases));
}

// Registration opened from the sign-in dialog: success is announced over the
// sign-in dialog, which stays open; the user then signs in as usual.
TEST_F(Dialogs, RegistrationFromSignInAnnouncesSuccessAndLeavesSignInOpen) {
  const ColorMap colors{{"accent", "#123456"}};
  LoginDialog login(nullptr, &colors);
  login.show();
  // A marker that is checked again after the registration, to show that the sign-in fields were
  // left alone.
  type_into(login.username_input, "draft");

  // "Annuler" closes the registration without a message or an account.
  {
    // Armed before the click because the registration dialog runs inside it. The message box
    // catcher polls at the same time, but each acts only on its own widget type, so they don't
    // take each other's dialog.
    OnModal<RegisterDialog> cancel(
        [](RegisterDialog* reg) { QTest::mouseClick(reg->cancel_button, Qt::LeftButton); });
    const BoxSeen box = click_and_read_box(login.register_button);
    EXPECT_TRUE(cancel.fired());
    EXPECT_FALSE(box.shown);
    EXPECT_TRUE(read_users().empty());
  }

  std::optional<BoxSeen> success;
  // Lives outside the callback because the success box belongs to the sign-in dialog and may
  // appear after the callback has returned; a catcher local to the callback would be gone by then.
  std::optional<BoxCatcher> announcement;
  OnModal<RegisterDialog> fill([&](RegisterDialog* reg) {
    EXPECT_EQ(reg->parentWidget(), &login);
    EXPECT_EQ(reg->colors, colors);
    EXPECT_TRUE(reg->isModal());
    type_into(reg->username_input, "eve");
    type_into(reg->password_input, "pw");
    type_into(reg->confirm_password_input, "pw");
    reg->profession_combo->setCurrentIndex(3);
    // Must be armed before the click below, which can lead straight to the announcement.
    announcement.emplace();
    QTest::mouseClick(reg->register_button, Qt::LeftButton);
  });
  QTest::mouseClick(login.register_button, Qt::LeftButton);
  ASSERT_TRUE(fill.fired());
  ASSERT_TRUE(announcement.has_value());
  const BoxSeen& box = announcement->seen();
  EXPECT_TRUE(box.shown);
  EXPECT_EQ(box.icon, QMessageBox::Information);
  EXPECT_EQ(box.title, QString::fromUtf8("Succès"));
  EXPECT_EQ(box.text, QString::fromUtf8("Inscription réussie ! Veuillez vous connecter."));
  EXPECT_EQ(box.parent, &login);

  EXPECT_TRUE(login.isVisible());
  EXPECT_NE(login.result(), QDialog::Accepted);
  EXPECT_EQ(login.username_input->text(), "draft");
  EXPECT_FALSE(login.profession.has_value());
  // Exactly one row: the cancelled registration left nothing behind.
  EXPECT_EQ(read_users(), (std::vector<UserRow>{{"eve", utf8(hash_password("pw")), utf8(professions()[3])}}));

  type_into(login.username_input, "eve");
  type_into(login.password_input, "pw");
  EXPECT_FALSE(click_and_read_box(login.login_button).shown);
  EXPECT_EQ(login.result(), QDialog::Accepted);
  // Written out in full, which also pins the entry at index 3 of the combo box to this profession.
  EXPECT_EQ(login.profession, QString::fromUtf8("Développeur"));
  EXPECT_EQ(login.username, "eve");
}

// A store that cannot even be opened or read ends the click silently.
TEST_F(Dialogs, UnreadableStoreEndsTheClickWithoutAMessage) {
  struct Case {
    const char* label;
    // The lambdas capture nothing, so they convert to a plain function pointer. A failing ASSERT
    // inside one leaves only that lambda, and the case still runs on.
    void (*break_store)();
  } cases[] = {
      {"users.db holds text",
       [] {
         // Closed when the lambda ends, so the text is on disk before the sign-in reads it. SQLite
         // typically opens such a file and reports the error on first access, whereas a folder
         // already fails to open.
         QFile f("users.db");
         ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
         f.write(QByteArray(4096, 'x'));
       }},
      {"users.db is a folder",
       [] {
         // The file has to go first, since a folder can't be created under a name in use.
         ASSERT_TRUE(QFile::remove("users.db"));
         ASSERT_TRUE(QDir().mkdir("users.db"));
       }},
  };
  // The damage is not undone between cases: the registration after the loop relies on the folder
  // left by the last one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.break_store();
    const SignIn result = sign_in("alice", "pw");
    EXPECT_FALSE(result.box.shown) << result.box.text.toStdString();
    EXPECT_FALSE(result.accepted);
  }
  // Registration cannot open a folder either: no message, no acceptance.
  BoxSeen box;
  EXPECT_FALSE(register_user("alice", "pw", "pw", 0, &box));
  EXPECT_FALSE(box.shown) << box.text.toStdString();
}
