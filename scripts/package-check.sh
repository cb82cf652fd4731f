#!/bin/sh
# Makes the Debian package from a built tree (default build/), checks it with
# lintian, installs it as a user would, tries what it installed, then purges
# it. Run as root, the installed program must write nothing into /usr, and
# the purge must leave nothing there that was not there before.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive

fail() {
  echo "package check: $*" >&2
  exit 1
}

tmp=$(mktemp -d)
trap '$SUDO rm -rf "$tmp"' EXIT
# The run as another user reaches its roots below here.
chmod 755 "$tmp"

# A package left installed by an interrupted check would hide the new one.
if dpkg-query -W tandemark >/dev/null 2>&1; then $SUDO apt-get purge -y tandemark; fi

rm -f "$build"/tandemark_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(realpath "$build"/tandemark_*_"$(dpkg --print-architecture)".deb)
echo "== lintian $deb"
lintian --fail-on error "$deb"

# Every path below /usr, one a line, sorted, into $1.
list_usr() {
  find /usr -xdev -print | LC_ALL=C sort >"$1"
}

# Fails when $2 lists a path below /usr that $1 does not and no installed
# package owns (a dependency that apt pulled in owns its files).
check_nothing_new() {
  LC_ALL=C comm -13 "$1" "$2" >"$tmp/new"
  : >"$tmp/stray"
  while IFS= read -r path; do
    dpkg-query -S "$path" >/dev/null 2>&1 || echo "$path" >>"$tmp/stray"
  done <"$tmp/new"
  [ ! -s "$tmp/stray" ] || { cat "$tmp/stray" >&2; fail "$3"; }
}

list_usr "$tmp/usr-before-install"
echo "== apt-get install"
$SUDO apt-get install -y "$deb"
version=$(dpkg-query -W -f '${Version}' tandemark)
[ "$(/usr/bin/tandemark --version)" = "tandemark $version" ] || fail "--version is not $version"

# Writes the settings file $1 with one profile, Docs, that copies $2/a/x.txt
# into $2/b/.
write_profile() {
  mkdir -p "$(dirname "$1")" "$2/a" "$2/b"
  echo x >"$2/a/x.txt"
  printf '[State]\r\nProfiles=Docs\r\n[Docs]\r\nSource=%s\r\nDestination=%s\r\n[Docs-items]\r\n/=1\r\n' \
    "$2/a" "$2/b" >"$1"
}

echo "== a batch run with --settings"
write_profile "$tmp/conf/t.dat" "$tmp/roots"
/usr/bin/tandemark --run Docs --settings "$tmp/conf/t.dat"
cmp "$tmp/roots/a/x.txt" "$tmp/roots/b/x.txt"

echo "== a batch run as a user, with the settings in ~/.config/tandemark/"
home=$tmp/home
write_profile "$home/.config/tandemark/tandemark.dat" "$home/roots"
$SUDO chown -R nobody "$home"
$SUDO runuser -u nobody -- env -u XDG_CONFIG_HOME HOME="$home" /usr/bin/tandemark --run Docs
cmp "$home/roots/a/x.txt" "$home/roots/b/x.txt"

echo "== the window opens from /usr/bin with its module in /usr/lib/tandemark/"
status=0
QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/tandemark --settings "$tmp/conf/t.dat" \
  2>"$tmp/window.err" || status=$?
[ "$status" -eq 124 ] || { cat "$tmp/window.err" >&2; fail "the window ended with $status"; }

echo "== as root without --settings, the window and a batch run write nothing into /usr"
list_usr "$tmp/usr-installed"
root_home=$tmp/root-home
mkdir -p "$root_home"
status=0
$SUDO env -u XDG_CONFIG_HOME HOME="$root_home" QT_QPA_PLATFORM=offscreen \
  timeout -k 5 5 /usr/bin/tandemark 2>"$tmp/window.err" || status=$?
[ "$status" -eq 124 ] || { cat "$tmp/window.err" >&2; fail "the window as root ended with $status"; }
write_profile "$root_home/.config/tandemark/tandemark.dat" "$root_home/roots"
$SUDO env -u XDG_CONFIG_HOME HOME="$root_home" /usr/bin/tandemark --run Docs
cmp "$root_home/roots/a/x.txt" "$root_home/roots/b/x.txt"
list_usr "$tmp/usr-used"
check_nothing_new "$tmp/usr-installed" "$tmp/usr-used" "written into /usr by the program run as root"

echo "== man page, desktop entry, metainfo"
MANWIDTH=80 man --warnings -l /usr/share/man/man1/tandemark.1.gz >/dev/null 2>"$tmp/said" ||
  echo "exit status $?" >>"$tmp/said"
[ ! -s "$tmp/said" ] || { cat "$tmp/said" >&2; fail "man warns"; }
desktop-file-validate /usr/share/applications/io.github.tandemark.Tandemark.desktop >"$tmp/said" 2>&1 ||
  echo "exit status $?" >>"$tmp/said"
[ ! -s "$tmp/said" ] || { cat "$tmp/said" >&2; fail "desktop-file-validate warns"; }
appstreamcli validate --no-net /usr/share/metainfo/io.github.tandemark.Tandemark.metainfo.xml
grep -qx 'ExecStart=/usr/bin/tandemark --watch %I' /usr/lib/systemd/user/tandemark-watch@.service ||
  fail "the user unit tandemark-watch@.service does not run the package's program"

echo "== apt-get purge"
$SUDO apt-get purge -y tandemark
! dpkg-query -W tandemark >/dev/null 2>&1 || fail "dpkg still knows tandemark after purging"
left=$(find /usr -path /usr/local -prune -o -name '*tandemark*' -print)
[ -z "$left" ] || fail "left in /usr after purging: $left"
list_usr "$tmp/usr-purged"
check_nothing_new "$tmp/usr-before-install" "$tmp/usr-purged" "left in /usr after purging"
echo "package check passed"
