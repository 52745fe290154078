# Installs what the build and the tests need, only when it is missing (Debian packages).
# Sourced by scripts/test and scripts/example; the argument selects: "host" (the Linux build),
# "linux-tests" (that and what its tests need) or "all" (the Windows builds and Wine too).
kestrun_install_missing() {
  local want="${1:-all}" packages=()
  command -v cmake >/dev/null || packages+=(cmake)
  command -v ninja >/dev/null || packages+=(ninja-build)
  command -v g++ >/dev/null || packages+=(g++)
  command -v python3 >/dev/null || packages+=(python3)
  [ -f /usr/include/openssl/evp.h ] || packages+=(libssl-dev)
  # libcurl's headers only: the program loads libcurl.so.4 when a source folder is a URL.
  [ -f /usr/include/x86_64-linux-gnu/curl/curl.h ] || [ -f /usr/include/curl/curl.h ] || packages+=(libcurl4-openssl-dev)
  if [ "$want" = all ]; then
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || packages+=(g++-mingw-w64-x86-64-posix)
    command -v i686-w64-mingw32-g++-posix >/dev/null || packages+=(g++-mingw-w64-i686-posix)
    command -v x86_64-w64-mingw32-windres >/dev/null || packages+=(binutils-mingw-w64-x86-64)
    command -v i686-w64-mingw32-windres >/dev/null || packages+=(binutils-mingw-w64-i686)
    [ -x /usr/lib/wine/wine64 ] || packages+=(wine64 wine)
  fi
  if [ "$want" = all ] || [ "$want" = linux-tests ]; then
    [ -f /usr/src/googletest/CMakeLists.txt ] || packages+=(googletest)
    command -v tmux >/dev/null || packages+=(tmux)
    command -v rsync >/dev/null || packages+=(rsync)
    command -v chromium >/dev/null || packages+=(chromium)
    # The web servers of tests/http_sources.py and their test certificate authority.
    [ -x /usr/sbin/nginx ] || packages+=(nginx-light)
    command -v openssl >/dev/null || packages+=(openssl)
  fi
  [ ${#packages[@]} -eq 0 ] && return 0
  echo "Installing: ${packages[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
}
