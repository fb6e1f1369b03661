// The main() of the Qt tests: a QApplication on the offscreen platform (unless
// QT_QPA_PLATFORM says otherwise), so no display is needed, then every test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
