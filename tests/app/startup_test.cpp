// Start-up and shutdown: the window's size and place, the whole sequence run
// in this process through the real dialogs, the close that waits for the
// workers, and the exit status of the built program.

#include "app/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <atomic>

#include "app/handlers.h"
#include "app/mainwindow.h"
#include "app/palette.h"
#include "app/program_driver.h"
#include "app/theme.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "app/window_state.h"
#include "app/window_support.h"
#include "codec/appstate.h"
#include "support/workdir.h"

#ifdef VOQ_HAVE_XCB
#include "app/xvfb.h"
#endif

namespace {

// The available area gives the window's size and, halved, its minimum; the full screen gives its
// position.
TEST(StartupGeometry, WindowIsCentredOnTheFullScreenWithHalfTheAvailableAreaAsMinimum) {
  struct Case {
    const char* label;
    QRect avail, screen;
    QPoint top_left;
    QSize minimum;
  } cases[] = {
      // Centred on the whole screen, task bar included: not at (0, 0).
      {"task bar below", {0, 0, 1920, 1040}, {0, 0, 1920, 1080}, {0, 20}, {960, 520}},
      {"odd sizes round down", {0, 0, 1365, 767}, {0, 0, 1366, 768}, {0, 0}, {682, 383}},
      {"screen right of another", {1920, 0, 1280, 984}, {1920, 0, 1280, 1024}, {1920, 20}, {640, 492}},
      {"dock on the left", {64, 0, 1216, 800}, {0, 0, 1280, 800}, {32, 0}, {608, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Half of the space left over goes before the window. With the task bar, 1080 - 1040 = 40
    // gives y = 20; with the dock, 1280 - 1216 = 64 gives x = 32, although the available area
    // starts at 64. One spare pixel, as in 1366 - 1365, rounds down to 0, and 1365 x 767 halves to
    // 682 x 383.
    const QRect frame(QPoint(0, 0), c.avail.size());
    EXPECT_EQ(centered_on(frame, c.screen).topLeft(), c.top_left);
    EXPECT_EQ(centered_on(frame, c.screen).size(), c.avail.size());
    EXPECT_EQ(half_of(c.avail), c.minimum);
  }

  // On the real (offscreen) primary screen, an unshown window is moved so that
  // its plain geometry is centred.
  QWidget win;
  win.resize(300, 201);
  center_window(&win);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(win.geometry().topLeft(), centered_on(QRect(0, 0, 300, 201), screen).topLeft());
}

// A worker that takes `ms` to run and cannot be interrupted, as the loading,
// compression and playback workers.
class SlowWorker : public QThread {
 public:
  explicit SlowWorker(int ms) : ms_(ms) {}
  // Atomic because the worker thread writes it and the test's thread reads it. It is set last in
  // run(), so true means that the whole sleep has passed.
  std::atomic<bool> done{false};

 protected:
  void run() override {
    QThread::msleep(static_cast<unsigned long>(ms_));
    done = true;
  }

 private:
  int ms_;
};

TEST(Shutdown, ClosingTheWindowWaitsForEveryRegisteredWorkerAndEmptiesTheList) {
  ScopedWorkdir dir;
  ASSERT_TRUE(copy_project_icons(dir.path()));
  for (int count : {0, 1, 3}) {
    SCOPED_TRACE(count);
    reset_application_state();
    reset_window_state();
    build_main_window();
    QList<QPointer<SlowWorker>> workers;
    for (int i = 0; i < count; ++i) {
      auto* worker = new SlowWorker(150 * (i + 1));
      workers << worker;
      window_state().active_threads.append(worker);
      worker->start();
    }
    ui().window->show();
    EXPECT_TRUE(ui().window->close());
    EXPECT_FALSE(ui().window->isVisible());
    for (const auto& worker : workers) {
      ASSERT_TRUE(worker);
      EXPECT_TRUE(worker->done);
      EXPECT_TRUE(worker->isFinished());
    }
    EXPECT_TRUE(window_state().active_threads.isEmpty());
    // Their deletion was scheduled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& worker : workers) EXPECT_FALSE(worker);
  }
}

TEST(StartupSequence, NewUserRegistersSignsInAndGetsTheRestrictedCentredWindow) {
  ScopedWorkdir dir;
  ASSERT_TRUE(copy_project_icons(dir.path()));
  QCoreApplication* const existing = QCoreApplication::instance();

  struct Seen {
    QSize size, minimum;
    QPoint top_left;
    bool icon = false;
    bool stats_enabled = false;
    bool size_diff = false, add_algorithm = false;
    QString method;
    bool worker_done_when_closed = false;
    QPalette palette;
    QString application_sheet;
  } seen;
  SlowWorker* worker = nullptr;
  const Account account{QStringLiteral("  Élise "), QStringLiteral("mot de passe"), 1};  // "Chercheur"

  const SequenceRun run = run_sequence(account, [&] {
    MainWindow* window = ui().window;
    seen.size = window->size();
    seen.minimum = window->minimumSize();
    seen.top_left = window->pos();
    seen.icon = !window->windowIcon().isNull();
    seen.stats_enabled = ui().tabs->isTabEnabled(ui().tabs->indexOf(ui().settings_tab));
    seen.size_diff = ui().size_diff_button->isVisible();
    seen.add_algorithm = ui().add_algorithm_button->isVisible();
    seen.method = ui().compression_combo->currentText();
    seen.palette = QApplication::palette();
    seen.application_sheet = qApp->styleSheet();
    // A worker still running when the user closes the window is waited for.
    worker = new SlowWorker(200);
    window_state().active_threads.append(worker);
    worker->start();
    window->close();
    seen.worker_done_when_closed = worker->done;
  });

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(QCoreApplication::instance(), existing);
  EXPECT_EQ(startup().app, existing);
  {
    // The application's tooltip sheet puts a sheet style in front of the style
    // set at start-up; without the sheet the style is "Fusion" itself.
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());
    EXPECT_EQ(QApplication::style()->name(), "fusion");
    qApp->setStyleSheet(sheet);
  }
  EXPECT_EQ(QApplication::font().family(), "Roboto");
  EXPECT_EQ(QApplication::font().pointSize(), 11);
  // The window is dark around its dark sheets from the start: the application
  // palette and the tooltip sheet are those that two theme switches lead back to.
  EXPECT_NE(seen.palette, QApplication::style()->standardPalette());
  toggle_theme();
  toggle_theme();
  ASSERT_EQ(current_mode, "dark");
  EXPECT_EQ(seen.palette, QApplication::palette());
  EXPECT_EQ(seen.application_sheet, qApp->styleSheet());

  EXPECT_TRUE(run.splash_up_at_loop_start);
  EXPECT_TRUE(run.window_hidden_at_loop_start);
  EXPECT_GE(run.dialog_after_ms, 1900);
  EXPECT_LT(run.dialog_after_ms, 10000);
  EXPECT_TRUE(run.splash_hidden_at_dialog);
  EXPECT_EQ(run.registration_box.title, QString::fromUtf8("Succès"));
  EXPECT_EQ(run.registration_box.text, QString::fromUtf8("Inscription réussie ! Veuillez vous connecter."));
  ASSERT_TRUE(run.window_shown);
  EXPECT_TRUE(QFile::exists(dir.file("users.db")));

  const QRect avail = startup().avail;
  EXPECT_EQ(avail, QGuiApplication::primaryScreen()->availableGeometry());
  EXPECT_EQ(seen.size, avail.size());
  EXPECT_EQ(seen.minimum, half_of(avail));
  EXPECT_EQ(
      seen.top_left,
      centered_on(QRect(QPoint(0, 0), avail.size()), QGuiApplication::primaryScreen()->geometry()).topLeft());
  EXPECT_TRUE(seen.icon);
  EXPECT_TRUE(seen.stats_enabled);
  EXPECT_TRUE(seen.size_diff);
  EXPECT_FALSE(seen.add_algorithm);
  EXPECT_EQ(seen.method, "LZW only");
  EXPECT_TRUE(seen.worker_done_when_closed);
  EXPECT_TRUE(window_state().active_threads.isEmpty());
}

TEST(StartupSequence, SplashHiddenByAClickAndRejectedSignInQuitWithoutShowingTheWindow) {
  ScopedWorkdir dir;
  ASSERT_TRUE(copy_project_icons(dir.path()));
  bool hidden_by_click = false;
  // Queued before the run, this fires once run_program has an event loop going, at about 300 ms,
  // while the splash is still up and the sign-in dialog has not come.
  QTimer::singleShot(300, [&] {
    QTest::mouseClick(startup().splash, Qt::LeftButton);
    hidden_by_click = !startup().splash->isVisible();
  });
  const SequenceRun run = run_sequence(std::nullopt);
  EXPECT_TRUE(hidden_by_click);
  EXPECT_EQ(run.status, 0);
  // The dialog still waits for the timer, and closing the hidden splash is harmless.
  EXPECT_GE(run.dialog_after_ms, 1900);
  EXPECT_FALSE(run.window_shown);
  EXPECT_FALSE(ui().window->isVisible());
}

// The bytes of a plain file; empty for a folder or a missing file.
QByteArray file_bytes(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

// Inherits the caller's environment and replaces two variables: HOME, so that the program does not
// use the real home folder, and the Qt platform. With "xcb" the caller must add DISPLAY as well.
QProcessEnvironment program_environment(const ScopedWorkdir& dir, const QString& platform) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), dir.home());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  return env;
}

TEST(BuiltProgram, UnusableUserStoreEndsWithStatusOneAndOnlyAnErrorLine) {
  struct Case {
    const char* label;
    std::function<void(const ScopedWorkdir&)> spoil;
  } cases[] = {
      {"a folder named users.db", [](const ScopedWorkdir& d) { QDir(d.path()).mkdir("users.db"); }},
      {"a file that is no database",
       [](const ScopedWorkdir& d) {
         QFile file(d.file("users.db"));
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(QByteArray("not a database, ").repeated(64));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedWorkdir dir;
    ASSERT_TRUE(copy_project_icons(dir.path()));
    c.spoil(dir);
    // Taken after the store is spoiled and before the run, so that the comparison below shows
    // whether the program changed the file.
    const QByteArray before = file_bytes(dir.file("users.db"));

    const ProcessRun run = run_built_program(dir.path(), program_environment(dir, "offscreen"));
    // Unless the program ended by itself, exit_status and status hold only their defaults.
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_status, QProcess::NormalExit);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    // One line naming the failure, and no warning of any library around it.
    EXPECT_TRUE(run.err.startsWith("Error: ")) << run.err.toStdString();
    // Together with the checks of the start and the end, a single newline means exactly one line.
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith('\n'));
    EXPECT_EQ(file_bytes(dir.file("users.db")), before);
    EXPECT_FALSE(QFile::exists(dir.file("original.wav")));
  }
}

#ifdef VOQ_HAVE_XCB
TEST(BuiltProgram, SignInClosedByTheUserEndsWithStatusZeroAndTheWindowNeverShown) {
  XvfbServer server;
  if (server.display().isEmpty()) GTEST_SKIP() << "no Xvfb to run the program on";
  ScopedWorkdir dir;
  ASSERT_TRUE(copy_project_icons(dir.path()));
  QProcessEnvironment env = program_environment(dir, "xcb");
  env.insert(QStringLiteral("DISPLAY"), server.display());

  XClient x(server.display());
  ASSERT_TRUE(x.ok());
  bool splash_seen = false, dialog_seen = false, window_seen = false, close_sent = false;
  const ProcessRun run = run_built_program(dir.path(), env, [&] {
    for (const XClient::Window& w : x.mapped_windows()) {
      if (w.title == QStringLiteral("Compresseur Audio VOQ")) window_seen = true;
      if (w.title == QStringLiteral("Connexion")) {
        dialog_seen = true;
        // The dialog can still be mapped at the next poll, about 100 ms later, so the request is
        // sent only once.
        if (!close_sent) x.request_close(w.id);
        close_sent = true;
      } else if (!dialog_seen) {
        splash_seen = true;  // the untitled splash comes first
      }
    }
  });
  ASSERT_TRUE(run.finished) << "the program did not end; stderr: " << run.err.toStdString();
  EXPECT_EQ(run.exit_status, QProcess::NormalExit);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(splash_seen);
  EXPECT_TRUE(dialog_seen);
  EXPECT_FALSE(window_seen);
  EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
  // The user store is created even when nobody signs in.
  EXPECT_TRUE(QFile::exists(dir.file("users.db")));
}
#endif

}  // namespace
