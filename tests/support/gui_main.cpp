#include <gtest/gtest.h>

#include <QApplication>

// Widget tests run on the offscreen platform unless the caller chose another
// (for example xcb under Xvfb for screenshots).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
