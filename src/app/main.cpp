// tarvikdj: the program's entry point.
#include <unistd.h>

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/display.h"
#include "app/failure_text.h"
#include "app/program.h"
#include "app/termination.h"
#include "util/allocator_limits.h"
#include "util/vector_state.h"

int main(int argc, char** argv) {
  tarvik::fix_allocator_thresholds();
  // Some of the window's libraries leave the vector registers' upper halves
  // in use as they load (and as the application object starts), which slows
  // this thread's older vector instructions until cleared (see
  // util/vector_state.h); the window's scene does it again (program.cpp).
  tarvik::clear_vector_upper_state();
  // A server that closes a connection must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Our own copy: QApplication removes the options it knows from argv.
  const std::vector<std::string> args(argv, argv + argc);

  if (auto problem = tarvik::display_problem(args)) {
    std::fputs(tarvik::failure_line(*problem).c_str(), stderr);
    std::fflush(stderr);
    _exit(1);
  }

  QApplication app(argc, argv);
  tarvik::clear_vector_upper_state();
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarvik DJ"));
  tarvik::quit_on_termination_signals();
  const tarvik::Outcome outcome = tarvik::run_program(args);

  std::fputs(outcome.out.c_str(), stdout);
  if (outcome.failure) std::fputs(tarvik::failure_line(*outcome.failure).c_str(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads that are not waited for may still run: leave without
  // running static destructors under them.
  _exit(outcome.exit_code());
}
