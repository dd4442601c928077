#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks
# need, configures and builds. Then, by option:
#   --test   builds everything and runs all tests
#   --run    builds only the program (and the self-extractor stub placed
#            beside it) and starts it
#   (none)   builds everything
# Usable on a fresh Debian 12 machine, as root or through sudo.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FENNOXER_BUILD_DIR:-$here/build}"
mode="${1:-}"

packages=(
  # tool chain
  build-essential cmake ninja-build pkg-config git
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-image-formats-plugins qt6-translations-l10n libqscintilla2-qt6-dev
  libssl-dev zlib1g-dev libssh-dev libzip-dev
  # tests
  libgtest-dev libgmock-dev googletest tzdata zip unzip openssl procps psmisc iproute2 xvfb xauth python3 twm openbox x11-utils dbus-daemon xdotool
  # loopback test servers
  vsftpd openssh-server openssh-client dante-server python3-pyftpdlib
  # libraries of proftpd-core, which scripts/testservers/proftpd.sh unpacks privately (MODE Z)
  libhiredis0.14 libmemcached11 libmemcachedutil2 libpcre2-posix3
  # libraries of pure-ftpd, which scripts/testservers/pureftpd.sh unpacks privately (FTP over IPv6)
  libsodium23 libcap2 libpam0g libcrypt1 libssl3
  # peer tools for the benchmarks
  lftp curl sitecopy
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  # Services installed here must not start on their own: the tests start
  # their own instances on loopback ports.
  echo exit 101 | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
  "${sudo_cmd[@]}" chmod +x /usr/sbin/policy-rc.d
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  "${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d
fi

case "$mode" in
  --test|--run|"") ;;
  *)
    echo "unknown option: $mode (use --test or --run)" >&2
    exit 2
    ;;
esac

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "$mode" = "--run" ]; then
  # The program needs nothing else of the tree: the tests and benchmarks
  # are left for --test.
  cmake --build "$build" --parallel --target FTPFennoxer sfx32pro
else
  cmake --build "$build" --parallel
fi

case "$mode" in
  --test)
    cd "$build"
    ctest --output-on-failure --parallel "$(nproc)" --timeout 900
    ;;
  --run)
    exec "$build/src/app/FTPFennoxer"
    ;;
esac
