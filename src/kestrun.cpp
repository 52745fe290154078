// The program's entry: start the console, run, shut the console down, exit with the run's code.
#include <string>
#include <vector>

#include "console/screen.h"
#include "cli/commands.h"

int main(int argc, char** argv) {
  int code = 2;
  // RunMain reports every error of the run itself; what can still escape here is a console that
  // cannot be written at all, which ends the run as a failure with nothing left to report.
  try {
    kestrun::InitScreen();
    code = kestrun::RunMain(std::vector<std::string>(argv, argv + argc));
    kestrun::DoneScreen();
  } catch (...) {
    code = 2;
  }
  return code;
}
