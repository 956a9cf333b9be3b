#include <gtest/gtest.h>

#include <QCoreApplication>

// Codec tests need an application object for queued signals and QSignalSpy.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
