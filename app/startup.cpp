#include "app/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "accounts/Login.h"
#include "accounts/user_store.h"
#include "app/mainwindow.h"
#include "app/palette.h"
#include "app/restrict.h"
#include "app/splash.h"
#include "app/theme.h"
#include "app/ui.h"
#include "app/window_state.h"
#include "codec/appstate.h"

namespace {

// The descriptor that still reaches the real standard error stream while
// descriptor 2 points at /dev/null; -1 when nothing is silenced.
int error_fd = -1;

void write_error(const std::string& text) {
  const int fd = error_fd >= 0 ? error_fd : STDERR_FILENO;
  std::string line = text + '\n';
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Qt's warnings and notes are dropped; a fatal message is an error that ends
// the process, so its reason still reaches the terminal.
void drop_messages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) write_error(message.toStdString());
}

// Points descriptor 2 at /dev/null for as long as it lives, so that notices
// libraries print themselves (fontconfig, ALSA, JACK, child processes that
// inherit it) are discarded, and keeps a copy of the real stream for errors.
class QuietProcess {
 public:
  QuietProcess() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_fd >= 0) {
      ::fcntl(saved_, F_SETFD, FD_CLOEXEC);
      ::dup2(null_fd, STDERR_FILENO);
      error_fd = saved_;
    }
    if (null_fd >= 0) ::close(null_fd);
    previous_handler_ = qInstallMessageHandler(drop_messages);
  }
  ~QuietProcess() {
    qInstallMessageHandler(previous_handler_);
    std::fflush(stderr);
    if (error_fd >= 0) ::dup2(saved_, STDERR_FILENO);
    error_fd = -1;
    if (saved_ >= 0) ::close(saved_);
  }
  QuietProcess(const QuietProcess&) = delete;
  QuietProcess& operator=(const QuietProcess&) = delete;

 private:
  int saved_ = -1;
  QtMessageHandler previous_handler_ = nullptr;
};

// QApplication keeps a reference to its argument count for its whole life.
int stored_argc = 0;

QApplication* take_or_create_application(int argc, char** argv, std::unique_ptr<QApplication>& owned) {
  if (QCoreApplication* existing = QCoreApplication::instance()) {
    auto* app = qobject_cast<QApplication*>(existing);
    if (!app) throw std::runtime_error("the process already has an application object without widgets");
    return app;
  }
  stored_argc = argc;
  owned = std::make_unique<QApplication>(stored_argc, argv);
  return owned.get();
}

// The widgets must go before an application object that this run made.
void destroy_windows() {
  StartupObjects& s = startup();
  delete s.splash;
  s.splash = nullptr;
  delete ui().window;
  ui() = Ui{};
  s.window = nullptr;
}

}  // namespace

StartupObjects& startup() {
  static StartupObjects objects;
  return objects;
}

QRect centered_on(QRect frame, const QRect& screen) {
  frame.moveCenter(screen.center());
  return frame;
}

QSize half_of(const QRect& avail) {
  return QSize(static_cast<int>(avail.width() * 0.5), static_cast<int>(avail.height() * 0.5));
}

void center_window(QWidget* win) {
  const QRect frame = win->frameGeometry();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  win->move(centered_on(frame, screen).topLeft());
}

void start_main_app() {
  StartupObjects& s = startup();
  s.splash->close();

  LoginDialog login_dialog(nullptr, &COLORS());
  if (login_dialog.exec() != 0) {
    const QString profession = login_dialog.profession.value_or(QString());
    restrict_ui_by_role(profession);
    // The smaller minimum goes first: the one the window was built with
    // (1000 x 700) would otherwise stop it from shrinking to a small screen.
    s.window->setMinimumSize(half_of(s.avail));
    s.window->resize(s.w, s.h);
    s.window->setWindowIcon(QIcon(QStringLiteral("icons/Logo.ico")));
    center_window(s.window);
    s.window->show();
  } else {
    QCoreApplication::quit();
  }
}

int run_program(int argc, char** argv) {
  QuietProcess quiet;
  std::unique_ptr<QApplication> owned_app;
  int status = 1;
  try {
    set_theme_mode(QStringLiteral("dark"));
    reset_application_state();
    reset_window_state();

    StartupObjects& s = startup();
    s.app = take_or_create_application(argc, argv, owned_app);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("Roboto"), 11));
    // Without the application palette the window around the cards, the
    // captions without a sheet of their own and the tooltips would take the
    // style's light defaults until the first theme switch.
    apply_application_colors();

    // The window's close handler (MainWindow::closeEvent) stops every
    // registered worker before it accepts the close.
    build_main_window();
    s.window = ui().window;

    init_database();

    s.splash = new SvgSplashScreen(QStringLiteral("icons/Logo.svg"),
                                   QStringLiteral("Starting VOQ Audio Compressor........"), 90);
    s.splash->show();

    s.screen = QGuiApplication::primaryScreen();
    if (!s.screen) throw std::runtime_error("no screen to show the window on");
    s.avail = s.screen->availableGeometry();
    s.w = s.avail.width();
    s.h = s.avail.height();

    // A failure inside the timer's call cannot travel up the event loop; it
    // would leave a process without any window, so it ends the run with 1.
    QTimer::singleShot(kSplashMilliseconds, s.app, [] {
      try {
        start_main_app();
      } catch (const std::exception& error) {
        write_error(std::string("Error: ") + error.what());
        QCoreApplication::exit(1);
      }
    });
    status = QApplication::exec();
  } catch (const std::exception& error) {
    write_error(std::string("Error: ") + error.what());
    status = 1;
  }
  if (owned_app) destroy_windows();
  return status;
}
