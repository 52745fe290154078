// The test program: shows that it runs and ends. Arguments are ignored.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ::MessageBoxA(nullptr, "It's working!", "Test program", MB_OK | MB_ICONINFORMATION);
  return 0;
}
