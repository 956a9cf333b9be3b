#pragma once
// A thin RAII layer over SQLite's C API. Every handle lives in a unique_ptr
// with its deleter from the moment SQLite hands it out, so a failed open, a
// failed statement or an exception still closes the connection and finalises
// the statement. Failures throw sqlite::Error carrying SQLite's own message.

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sqlite {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One prepared statement. Parameters are positional ("?"), numbered from 1.
class Statement {
 public:
  // Binds UTF-8 text; SQLite keeps its own copy.
  void bind(int index, std::string_view text);
  // Advances to the next row: true when a row is there, false when done.
  bool step();
  // Column `col` (from 0) of the current row as UTF-8; NULL reads as "".
  std::string column_text(int col) const;

 private:
  friend class Database;
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  [[noreturn]] void fail() const;

  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// One connection. Statements may outlive it: sqlite3_close_v2 keeps the
// connection alive until its last statement is finalised. Closing a
// connection with an open transaction rolls that transaction back.
class Database {
 public:
  // How long a statement waits for a lock that another connection holds.
  static constexpr int kBusyTimeoutMs = 3000;

  // Opens read-write, creating the file when missing (mode 0600); relative
  // paths are resolved against the working folder. Statements wait up to
  // kBusyTimeoutMs for another connection's lock.
  static Database open(const std::string& path);

  Statement prepare(std::string_view sql);
  // Runs a statement that takes no parameters and yields no rows.
  void exec(std::string_view sql);

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Database(sqlite3* db) : db_(db) {}
  [[noreturn]] void fail() const;

  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace sqlite
