#pragma once
// A private temporary working folder and HOME for one test. Every test that
// writes files creates one of these first; the old folder and HOME come back
// when it goes out of scope.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

class ScopedWorkdir {
 public:
  ScopedWorkdir()
      : old_cwd_(QDir::currentPath()),
        old_home_(qgetenv("HOME")),
        had_home_(qEnvironmentVariableIsSet("HOME")) {
    EXPECT_TRUE(dir_.isValid());
    QDir(dir_.path()).mkpath("home");
    qputenv("HOME", QDir(dir_.path()).filePath("home").toLocal8Bit());
    QDir::setCurrent(dir_.path());
  }
  ~ScopedWorkdir() {
    QDir::setCurrent(old_cwd_);
    if (had_home_)
      qputenv("HOME", old_home_);
    else
      qunsetenv("HOME");
  }
  ScopedWorkdir(const ScopedWorkdir&) = delete;
  ScopedWorkdir& operator=(const ScopedWorkdir&) = delete;

  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return QDir(dir_.path()).filePath(name); }
  QString home() const { return QDir(dir_.path()).filePath("home"); }
  std::filesystem::path fs_path() const { return std::filesystem::path(dir_.path().toStdString()); }

 private:
  QTemporaryDir dir_;
  QString old_cwd_;
  QByteArray old_home_;
  bool had_home_;
};
