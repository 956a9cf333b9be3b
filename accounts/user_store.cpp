/*
 * Keeps accounts in an SQLite table and computes the password digests stored there. Each store
 * operation opens its own connection and leaves finalising and closing to destructors; lookups and
 * additions bind their texts as UTF-8. init_database() must have created the table first, or
 * preparing their statements fails.
 */
#include "accounts/user_store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <string>

#include "accounts/sqlite.h"

namespace {

constexpr char CREATE_USERS_SQL[] =
    "CREATE TABLE IF NOT EXISTS users ("
    "username TEXT PRIMARY KEY, "
    "password_hash TEXT NOT NULL, "
    "profession TEXT NOT NULL)";
constexpr char FIND_ACCOUNT_SQL[] = "SELECT password_hash, profession FROM users WHERE username = ?";
constexpr char NAME_TAKEN_SQL[] = "SELECT username FROM users WHERE username = ?";
constexpr char ADD_ACCOUNT_SQL[] = "INSERT INTO users (username, password_hash, profession) VALUES (?, ?, ?)";

std::string utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

void init_database() {
  // Outside a transaction SQLite commits the creation as it runs.
  sqlite::Database db = sqlite::Database::open(USERS_DB_FILE);
  db.exec(CREATE_USERS_SQL);
}

QString hash_password(const QString& password) {
  QByteArray bytes = password.toUtf8();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const int ok = EVP_Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), digest, &length,
                            EVP_sha256(), nullptr);
  // Runs before the result is checked, so the UTF-8 copy is cleared on the failing path too.
  OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
  if (ok != 1) throw std::runtime_error("SHA-256 digest failed");
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex());
}

std::optional<Account> find_account(const QString& name) {
  sqlite::Database db = sqlite::Database::open(USERS_DB_FILE);
  sqlite::Statement stmt = db.prepare(FIND_ACCOUNT_SQL);
  stmt.bind(1, utf8(name));
  // The name is the primary key, so there is at most one row and a single step is enough.
  if (!stmt.step()) return std::nullopt;
  return Account{QString::fromStdString(stmt.column_text(0)), QString::fromStdString(stmt.column_text(1))};
}

RegistrationResult add_account(const QString& name, const QString& password_hash, const QString& profession) {
  std::optional<sqlite::Database> db;
  try {
    db.emplace(sqlite::Database::open(USERS_DB_FILE));
  } catch (const sqlite::Error&) {
    // Opening has its own try block so that this failure is told apart from a failed statement.
    return {Registration::StoreUnavailable, {}};
  }
  try {
    {
      // The inner block finalises this lookup before the transaction begins. If another connection
      // adds the same name after it, the primary key makes the insert throw, and the outcome is
      // Failed, not NameTaken.
      sqlite::Statement taken = db->prepare(NAME_TAKEN_SQL);
      taken.bind(1, utf8(name));
      if (taken.step()) return {Registration::NameTaken, {}};
    }
    db->exec("BEGIN");
    sqlite::Statement insert = db->prepare(ADD_ACCOUNT_SQL);
    insert.bind(1, utf8(name));
    insert.bind(2, utf8(password_hash));
    insert.bind(3, utf8(profession));
    insert.step();
    db->exec("COMMIT");
  } catch (const sqlite::Error& e) {
    return {Registration::Failed, QString::fromUtf8(e.what())};
  }
  return {Registration::Added, {}};
}
