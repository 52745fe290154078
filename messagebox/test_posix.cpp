// The test program on Linux: the same message through the desktop's standard dialog when a
// display is there, on standard error otherwise. Arguments are ignored; the exit code is 0.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace {

bool ShowDialog(const char* program, char* const argv[]) {
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // 0 is OK, 1 a closed box; anything else means the tool could not show it.
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

}  // namespace

int main() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0')) {
    char zenity[] = "zenity", info[] = "--info", title[] = "--title=Test program",
         text[] = "--text=It's working!";
    char* zenityArgs[] = {zenity, info, title, text, nullptr};
    if (ShowDialog("zenity", zenityArgs)) return 0;
    char kdialog[] = "kdialog", msgbox[] = "--msgbox", kText[] = "It's working!",
         kTitleFlag[] = "--title", kTitle[] = "Test program";
    char* kdialogArgs[] = {kdialog, kTitleFlag, kTitle, msgbox, kText, nullptr};
    if (ShowDialog("kdialog", kdialogArgs)) return 0;
    char xmessage[] = "xmessage", center[] = "-center", xText[] = "Test program: It's working!";
    char* xmessageArgs[] = {xmessage, center, xText, nullptr};
    if (ShowDialog("xmessage", xmessageArgs)) return 0;
  }
  std::fprintf(stderr, "Test program: It's working!\n");
  return 0;
}
