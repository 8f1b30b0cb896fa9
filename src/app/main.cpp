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
#include "util/bind_now.h"

int main(int argc, char** argv) {
  tarvik::bind_symbols_now(argv);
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
