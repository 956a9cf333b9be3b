#pragma once
// Runs the program's whole start-up sequence in this process and plays the
// new user: registration and sign-in through the real dialogs, then a callback
// from inside the event loop once the main window is shown. Also runs the
// built program as a child process.

#include <QComboBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <memory>
#include <optional>

#include "accounts/Login.h"
#include "accounts/dialog_driver.h"
#include "app/splash.h"
#include "app/startup.h"
#include "app/ui.h"

struct Account {
  QString name;
  QString password;
  int profession = 0;  // index in professions()
};

struct SequenceRun {
  int status = -1;
  bool splash_up_at_loop_start = false;
  bool window_hidden_at_loop_start = false;
  qint64 dialog_after_ms = -1;  // from the start of run_program
  bool splash_hidden_at_dialog = false;
  BoxSeen registration_box;
  bool window_shown = false;
};

// Runs run_program. With an account, registers it from the sign-in dialog,
// signs in with it and calls `when_shown` once the window is visible; without
// one, rejects the sign-in dialog by closing it. The window is closed after
// the callback if it is still open.
inline SequenceRun run_sequence(const std::optional<Account>& account,
                                const std::function<void()>& when_shown = {}) {
  SequenceRun run;
  QElapsedTimer clock;
  clock.start();

  QTimer::singleShot(0, [&] {
    run.splash_up_at_loop_start = startup().splash && startup().splash->isVisible();
    run.window_hidden_at_loop_start = ui().window && !ui().window->isVisible();
  });

  QTimer window_poll;
  window_poll.setInterval(10);
  QObject::connect(&window_poll, &QTimer::timeout, [&] {
    if (!ui().window || !ui().window->isVisible()) return;
    window_poll.stop();
    run.window_shown = true;
    if (when_shown) when_shown();
    // A callback that stopped at a failed assertion still ends the run.
    if (ui().window->isVisible()) ui().window->close();
  });
  window_poll.start();

  OnModal<LoginDialog> login([&](LoginDialog* dialog) {
    run.dialog_after_ms = clock.elapsed();
    run.splash_hidden_at_dialog = startup().splash && !startup().splash->isVisible();
    if (!account) {
      dialog->close();
      return;
    }
    {
      BoxCatcher info;
      OnModal<RegisterDialog> registration([&](RegisterDialog* r) {
        type_into(r->username_input, account->name);
        type_into(r->password_input, account->password);
        type_into(r->confirm_password_input, account->password);
        r->profession_combo->setCurrentIndex(account->profession);
        QTest::mouseClick(r->register_button, Qt::LeftButton);
      });
      QTest::mouseClick(dialog->register_button, Qt::LeftButton);
      run.registration_box = info.seen();
    }
    type_into(dialog->username_input, account->name);
    type_into(dialog->password_input, account->password);
    QTest::mouseClick(dialog->login_button, Qt::LeftButton);
  });

  char name[] = "voq";
  char* argv[] = {name, nullptr};
  run.status = run_program(1, argv);
  return run;
}

struct ProcessRun {
  bool finished = false;
  QProcess::ExitStatus exit_status = QProcess::CrashExit;
  int status = -1;
  QByteArray out;
  QByteArray err;
};

// The built program, run in `workdir` with `env`; `while_running` is called
// every 100 ms until the program ends or 30 s have passed (then it is killed).
inline ProcessRun run_built_program(const QString& workdir, const QProcessEnvironment& env,
                                    const std::function<void()>& while_running = {}) {
  QProcess program;
  program.setProgram(QStringLiteral(VOQ_BINARY_DIR "/app/voq"));
  program.setWorkingDirectory(workdir);
  program.setProcessEnvironment(env);
  program.start();
  ProcessRun run;
  if (!program.waitForStarted(10000)) return run;
  QElapsedTimer clock;
  clock.start();
  while (!program.waitForFinished(100) && clock.elapsed() < 30000)
    if (while_running) while_running();
  if (program.state() != QProcess::NotRunning) {
    program.kill();
    program.waitForFinished(5000);
    run.out = program.readAllStandardOutput();
    run.err = program.readAllStandardError();
    return run;
  }
  run.finished = true;
  run.exit_status = program.exitStatus();
  run.status = program.exitCode();
  run.out = program.readAllStandardOutput();
  run.err = program.readAllStandardError();
  return run;
}
