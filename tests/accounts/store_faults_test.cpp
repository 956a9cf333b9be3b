// Registration against a store that opens but refuses the statements: each
// fault is made with SQLite or the file system itself, never by the program.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <future>
#include <thread>

#include "accounts/Login.h"
#include "accounts/dialog_driver.h"
#include "accounts/user_store.h"
#include "support/workdir.h"

namespace {

// A second connection holding a lock until it goes out of scope.
std::shared_ptr<void> hold_lock(const char* sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open("users.db", &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  return std::shared_ptr<void>(db, [](void* p) { sqlite3_close(static_cast<sqlite3*>(p)); });
}

// Makes "users.db" unwritable for this process: by its mode, or, for a
// process that ignores modes (root), with the immutable flag. Empty when
// neither holds; the flag is cleared again when the result is released.
std::shared_ptr<void> make_read_only() {
  if (chmod("users.db", 0444) != 0) return nullptr;
  if (access("users.db", W_OK) != 0) return std::make_shared<int>(0);
  const int fd = open("users.db", O_RDONLY);
  if (fd < 0) return nullptr;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
      (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags)) != 0) {
    close(fd);
    return nullptr;
  }
  return std::shared_ptr<void>(new int(fd), [](void* p) {
    const int fd = *static_cast<int*>(p);
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
    delete static_cast<int*>(p);
  });
}

struct Fault {
  const char* label;
  std::shared_ptr<void> (*apply)();
  const char* sqlite_message;
  bool rows_readable;  // whether the test can read `users` back afterwards
  bool passes;         // a lock by another connection: released, the retry succeeds
  friend void PrintTo(const Fault& f, std::ostream* os) { *os << f.label; }
};

const Fault FAULTS[] = {
    {"ReadOnlyFile", make_read_only, "attempt to write a readonly database", true, false},
    // Another process writing: the name test cannot read.
    {"ExclusiveLock", [] { return hold_lock("BEGIN EXCLUSIVE"); }, "database is locked", true, true},
    // Another process about to write: the name test reads, the insert cannot write.
    {"ReservedLock", [] { return hold_lock("BEGIN IMMEDIATE"); }, "database is locked", true, true},
    // Another process reading: the insert is made, the commit cannot happen.
    {"OpenReader", [] { return hold_lock("BEGIN; SELECT count(*) FROM users"); }, "database is locked", true,
     true},
    {"NotADatabase",
     []() -> std::shared_ptr<void> {
       QFile f("users.db");
       if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return nullptr;
       f.write(QByteArray(4096, 'x'));
       return std::make_shared<int>(0);
     },
     "file is not a database", false, false},
    {"NoUsersTable",
     []() -> std::shared_ptr<void> {
       run_sql("DROP TABLE users");
       return std::make_shared<int>(0);
     },
     "no such table: users", false, false},
};

// Shows the dialog, fills it in for "alice" and clicks "register": the box it showed, if any.
BoxSeen register_alice(RegisterDialog& dialog) {
  dialog.show();
  type_into(dialog.username_input, "alice");
  type_into(dialog.password_input, "pw");
  type_into(dialog.confirm_password_input, "pw");
  return click_and_read_box(dialog.register_button);
}

class StoreFault : public ::testing::TestWithParam<Fault> {
 protected:
  ScopedWorkdir dir;
};

}  // namespace

TEST_P(StoreFault, RegistrationShowsSqliteMessageAndAddsNothing) {
  const Fault& fault = GetParam();
  init_database();
  std::shared_ptr<void> hold = fault.apply();
  if (!hold) GTEST_SKIP() << "this process can still write users.db (no mode or immutable flag stops it)";

  RegisterDialog dialog;
  const BoxSeen box = register_alice(dialog);
  EXPECT_TRUE(box.shown);
  EXPECT_EQ(box.icon, QMessageBox::Warning);
  EXPECT_EQ(box.title, "Erreur");
  EXPECT_EQ(box.text, QString::fromUtf8("Erreur de base de données : ") + fault.sqlite_message);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);

  hold.reset();
  if (fault.rows_readable) {
    EXPECT_TRUE(read_users().empty());
  }
  // Once the other connection is done, the same click succeeds.
  if (fault.passes) {
    EXPECT_FALSE(click_and_read_box(dialog.register_button).shown);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(read_users().size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Registration, StoreFault, ::testing::ValuesIn(FAULTS),
                         [](const auto& info) { return std::string(info.param.label); });

// Another process that writes for a moment: start-up and registration wait
// for its lock instead of failing.
TEST(StoreLock, StartUpAndRegistrationWaitForAShortWriteLock) {
  ScopedWorkdir dir;
  init_database();
  for (const bool registration : {false, true}) {
    SCOPED_TRACE(registration ? "registration" : "start-up");
    std::promise<void> locked;
    std::thread writer([&locked] {
      const std::shared_ptr<void> lock = hold_lock("BEGIN EXCLUSIVE");
      locked.set_value();
      std::this_thread::sleep_for(std::chrono::seconds(1));  // the other process's write
    });
    locked.get_future().wait();
    if (!registration) {
      EXPECT_NO_THROW(init_database());
    } else {
      RegisterDialog dialog;
      const BoxSeen box = register_alice(dialog);
      EXPECT_FALSE(box.shown) << box.text.toStdString();
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    writer.join();
  }
  EXPECT_EQ(read_users().size(), 1u);
}
