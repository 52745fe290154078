// The program's entry: start the console, run, shut the console down, exit with the run's code.
#include <string>
#include <vector>

#include "console/screen.h"
#include "run/driver.h"

int main(int argc, char** argv) {
  kestrun::InitScreen();
  const int code = kestrun::RunMain(std::vector<std::string>(argv, argv + argc));
  kestrun::DoneScreen();
  return code;
}
