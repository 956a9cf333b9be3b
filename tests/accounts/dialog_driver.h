#pragma once
// Drives modal dialogs from a test. A modal exec() runs its own event loop, so
// the test arms a zero-time polling timer first; from inside that loop the
// timer finds the active modal widget (QApplication::activeModalWidget), acts
// on it once and stops. A watchdog rejects whatever modal widget is left open
// too long, so a test that expected the wrong box fails instead of hanging.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

template <class W>
class OnModal {
 public:
  explicit OnModal(std::function<void(W*)> action) : action_(std::move(action)), timer_(new QTimer) {
    clock_.start();
    timer_->setInterval(0);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { poll(); });
    timer_->start();
  }
  bool fired() const { return fired_; }

 private:
  void poll() {
    QWidget* active = QApplication::activeModalWidget();
    if (W* widget = qobject_cast<W*>(active); widget && widget->isVisible()) {
      timer_->stop();
      fired_ = true;
      action_(widget);
    } else if (active && clock_.elapsed() > 10000) {
      ADD_FAILURE() << "unexpected modal widget left open: " << active->metaObject()->className();
      if (auto* dialog = qobject_cast<QDialog*>(active)) dialog->reject();
    }
  }

  std::function<void(W*)> action_;
  std::unique_ptr<QTimer> timer_;
  QElapsedTimer clock_;
  bool fired_ = false;
};

// What a message box showed before the test closed it.
struct BoxSeen {
  bool shown = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  QString text;
  QWidget* parent = nullptr;
};

// Arms a catcher that records the next modal message box and presses its
// button. Keep the returned object alive until the box is expected to be gone.
class BoxCatcher {
 public:
  BoxCatcher()
      : catcher_([this](QMessageBox* box) {
          seen_ = {true, box->icon(), box->windowTitle(), box->text(), box->parentWidget()};
          box->buttons().first()->click();
        }) {}
  const BoxSeen& seen() const { return seen_; }

 private:
  BoxSeen seen_;
  OnModal<QMessageBox> catcher_;
};

// Clicks `button` and reports the message box it opened, if any.
inline BoxSeen click_and_read_box(QAbstractButton* button) {
  BoxCatcher catcher;
  QTest::mouseClick(button, Qt::LeftButton);
  QApplication::processEvents();
  return catcher.seen();
}

// Types `text` into an emptied field, key by key as a user would. Letters
// outside ASCII arrive as key events carrying only their text (as from an
// input method); characters no key inserts, such as a tab, are pasted, and so
// are long texts (nobody types kilobytes).
inline void type_into(QLineEdit* field, const QString& text) {
  field->clear();
  if (text.size() > 256) {
    field->insert(text);
    return;
  }
  for (const QChar c : text) {
    if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
      QTest::keyClick(field, static_cast<char>(c.unicode()));
    else if (c.isPrint())
      QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    else
      field->insert(QString(c));
  }
}

// The rows of `users` in "users.db", read with SQLite directly.
struct UserRow {
  std::string username, password_hash, profession;
  bool operator==(const UserRow&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const UserRow& r) {
    return os << "{" << r.username.substr(0, 40) << ", " << r.password_hash << ", " << r.profession << "}";
  }
};

inline std::vector<UserRow> read_users() {
  sqlite3* db = nullptr;
  std::vector<UserRow> rows;
  if (sqlite3_open_v2("users.db", &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT username, password_hash, profession FROM users ORDER BY rowid", -1,
                           &stmt, nullptr) == SQLITE_OK) {
      auto col = [stmt](int i) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
      };
      while (sqlite3_step(stmt) == SQLITE_ROW) rows.push_back({col(0), col(1), col(2)});
    } else {
      ADD_FAILURE() << "cannot read users: " << sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
  } else {
    ADD_FAILURE() << "cannot open users.db";
  }
  sqlite3_close(db);
  return rows;
}

// Runs a statement on "users.db" with SQLite directly (fixtures only).
inline void run_sql(const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("users.db", &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}
