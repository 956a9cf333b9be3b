#include "accounts/sqlite.h"

#include <fcntl.h>
#include <unistd.h>

namespace sqlite {

void Statement::fail() const { throw Error(sqlite3_errmsg(sqlite3_db_handle(stmt_.get()))); }

void Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so callers may pass a temporary
  // string.
  if (sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK)
    fail();
}

bool Statement::step() {
  switch (sqlite3_step(stmt_.get())) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      fail();
  }
}

std::string Statement::column_text(int col) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
  if (!text) return {};
  // The byte count is asked for after the text, since fetching the text may convert the value and
  // change its size.
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), col)));
}

Database Database::open(const std::string& path) {
  // A missing file is made here, for its owner alone; SQLite would make it
  // readable by everyone, and gives its journals the mode of the database.
  // Any failure is left for SQLite's open to report.
  if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0)
    ::close(fd);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Database db(raw);  // owns the handle even when the open failed
  if (rc != SQLITE_OK) {
    if (!raw) throw Error(sqlite3_errstr(rc));
    db.fail();
  }
  // A lock held by another process is waited for, a while, before a
  // statement gives up with "database is locked".
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return db;
}

void Database::fail() const { throw Error(sqlite3_errmsg(db_.get())); }

Statement Database::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement stmt(raw);
  if (rc != SQLITE_OK) fail();
  // SQLite reports success with a null handle when the text holds only blanks or comments.
  if (!raw) throw Error("empty SQL statement");
  return stmt;
}

void Database::exec(std::string_view sql) {
  Statement stmt = prepare(sql);
  while (stmt.step()) {
  }
}

}  // namespace sqlite
