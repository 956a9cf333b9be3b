#pragma once
// The user store: "users.db" in the working folder, one table `users` of
// name, password hash and profession. Every operation opens its own
// connection and closes it before it returns; user input only ever reaches
// SQL as bound parameters.

#include <QString>
#include <optional>

// Relative: resolved against the working folder at each opening.
inline constexpr char USERS_DB_FILE[] = "users.db";

// Creates the table `users` when it is missing; an existing store is left as
// it is. Throws sqlite::Error (a std::runtime_error with SQLite's message) when
// "users.db" cannot be opened or created or the table cannot be created.
void init_database();

// SHA-256 of the UTF-8 bytes of `password`, as 64 lower-case hex digits.
QString hash_password(const QString& password);

struct Account {
  QString password_hash;
  QString profession;
};

// The stored hash and profession of `name`, or none. Throws sqlite::Error.
std::optional<Account> find_account(const QString& name);

enum class Registration { Added, NameTaken, StoreUnavailable, Failed };

struct RegistrationResult {
  Registration outcome;
  QString error;  // SQLite's message when `outcome` is Failed
};

// Adds an account unless the name is taken. The connection is closed before
// this returns, so no lock is held while the caller shows a message. A failed
// statement or commit leaves the store as it was (the open transaction is
// rolled back when the connection closes).
RegistrationResult add_account(const QString& name, const QString& password_hash, const QString& profession);
