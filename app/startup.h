#pragma once
// The program's entry and its one event loop: the process is prepared (no
// messages, palettes, application state), the application object made or
// taken, the main window built hidden, the user store made sure of, a splash
// shown for two seconds, then the sign-in dialog decides between showing the
// window restricted to the user's profession and quitting.

#include <QRect>
#include <QSize>

class QApplication;
class QScreen;
class QWidget;
class MainWindow;
class SvgSplashScreen;

// The objects of the start-up, each set once by run_program.
struct StartupObjects {
  QApplication* app = nullptr;
  MainWindow* window = nullptr;
  SvgSplashScreen* splash = nullptr;
  QScreen* screen = nullptr;
  QRect avail;  // the primary screen's available geometry when the splash was shown
  int w = 0;
  int h = 0;
};

StartupObjects& startup();

// Milliseconds between the start of the event loop and the sign-in dialog.
inline constexpr int kSplashMilliseconds = 2000;

// Runs the start-up sequence and the event loop with the process arguments
// (handed to a new application object untouched). Returns the exit status: the
// event loop's result, or 1 when a step before it failed, the reason then
// written to the standard error stream only.
int run_program(int argc, char** argv);

// Called once by the start-up timer: closes the splash, runs the sign-in
// dialog and shows the restricted, sized and centred window, or quits.
void start_main_app();

// Moves the unshown top-level `win` so that its rectangle is centred on the
// primary screen's full geometry (task bars included).
void center_window(QWidget* win);

// The top-left corner that centres `frame` on `screen` with integer rectangle
// arithmetic, and the minimum window size for an available area.
QRect centered_on(QRect frame, const QRect& screen);
QSize half_of(const QRect& avail);
