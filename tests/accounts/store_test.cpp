/*
 * Checks what the account store leaves on disk and the digests that hash_password gives. The store
 * tests call init_database inside a fresh ScopedWorkdir, declared first because users.db is opened
 * by its bare name, and then look at the result through SQLite, read_users or stat. The hash test
 * touches no file.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <stdexcept>
#include <tuple>

#include "accounts/Login.h"
#include "accounts/dialog_driver.h"
#include "accounts/user_store.h"
#include "support/workdir.h"

namespace {

struct Column {
  std::string name, type;
  int not_null, primary_key;
  bool operator==(const Column&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Column& c) {
    return os << c.name << " " << c.type << " notnull=" << c.not_null << " pk=" << c.primary_key;
  }
};

std::vector<Column> users_columns() {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  std::vector<Column> columns;
  // Read-only, so a missing users.db fails here instead of being created empty.
  EXPECT_EQ(sqlite3_open_v2("users.db", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_prepare_v2(db, "PRAGMA table_info(users)", -1, &stmt, nullptr), SQLITE_OK);
  // table_info yields cid, name, type, notnull, default and pk, hence columns 1, 2, 3 and 5. The
  // text belongs to the statement and is copied into strings before the next step.
  while (sqlite3_step(stmt) == SQLITE_ROW)
    columns.push_back({reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                       reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)),
                       sqlite3_column_int(stmt, 3), sqlite3_column_int(stmt, 5)});
  // The statement goes first, since sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return columns;
}

}  // namespace

TEST(UserStore, FirstStartCreatesTheEmptyTableAndLaterStartsKeepAccounts) {
  ScopedWorkdir dir;
  init_database();
  ASSERT_TRUE(QFile::exists(dir.file("users.db")));
  // SQLite reports notnull as declared, so username shows 0 although it is the key.
  const std::vector<Column> expected{
      {"username", "TEXT", 0, 1}, {"password_hash", "TEXT", 1, 0}, {"profession", "TEXT", 1, 0}};
  EXPECT_EQ(users_columns(), expected);
  EXPECT_TRUE(read_users().empty());

  run_sql("INSERT INTO users VALUES ('alice', 'h', 'Chercheur')");
  init_database();
  EXPECT_EQ(read_users(), (std::vector<UserRow>{{"alice", "h", "Chercheur"}}));
}

TEST(UserStore, InitFailureCarriesSqliteMessage) {
  struct Case {
    const char* label;
    std::function<void(const ScopedWorkdir&)> setup;
    std::string message;
  } cases[] = {
      {"users.db holds text",
       [](const ScopedWorkdir& d) {
         QFile f(d.file("users.db"));
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write(QByteArray(4096, 'x'));
       },
       "file is not a database"},
      {"users.db is a folder", [](const ScopedWorkdir& d) { ASSERT_TRUE(QDir(d.path()).mkdir("users.db")); },
       "unable to open database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedWorkdir dir;
    c.setup(dir);
    try {
      init_database();
      ADD_FAILURE() << "init_database did not throw";
    } catch (const std::runtime_error& e) {
      // The whole text is compared, so even a prefix before SQLite's message would fail.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The hashes are unsalted, so the file is kept from other users.
TEST(UserStore, NewStoreIsReadableAndWritableByItsOwnerAlone) {
  ScopedWorkdir dir;
  // Under mask 022 a file made with SQLite's default mode would be 0644, so 0600 has to come from
  // init_database. The mask belongs to the whole process and is put back afterwards.
  const mode_t old_mask = umask(022);
  init_database();
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(stat("users.db", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PasswordHash, IsSha256OfTheUtf8TextInLowerCaseHex) {
  // "é" must be hashed as its two UTF-8 bytes C3 A9; a Latin-1 conversion would hash the single
  // byte E9 and miss the digest.
  const std::pair<QString, QString> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Inner white space is part of the password.
      {"mot de passe", "b9e50e0e8b504aa57a1bb6711ee832ee4ce9c641a1618b91833582382c709023"},
      {QString::fromUtf8("é"), "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"},
      {QString::fromUtf8("Ünïcødé ключ 鍵"),
       "83aa9aab24d0c8dead33ee4294e2dfabcef936e911e39ad6198e4f5d1d1eda6d"},
  };
  for (const auto& [password, digest] : cases)
    EXPECT_EQ(hash_password(password), digest) << password.toStdString();
}
