#!/usr/bin/env bash
# The scripts read their package lists from debian/control with a small bash
# reader (pinwell_build_depends in scripts/common.sh), since a fresh system
# may lack dpkg-dev. Here that reader is held against dpkg's own parser
# (Dpkg::Deps, the one dpkg-checkbuilddeps uses) for each set of build
# profiles the scripts use, on the real debian/control and on a fixture that
# has every form of relation the reader must get right.
#
#   package_list_test.sh SOURCE_DIR
#
# Exits 77 (a skip to ctest) when dpkg-dev's Perl modules are missing.
set -euo pipefail
cd "$1"
source scripts/common.sh

if ! perl -MDpkg::Deps -e 1 2>/dev/null; then
  echo "skipped: dpkg-dev's Perl modules (Dpkg::Deps) are not installed"
  exit 77
fi

# What dpkg takes the Build-Depends of CONTROL to be with PROFILES active:
# the first alternative of each relation, debhelper-compat read as debhelper,
# build-essential first, as the reader gives them.
dpkg_reads() {
  perl -MDpkg::Control::Info -MDpkg::Deps -e '
    my ($control, @profiles) = @ARGV;
    my $field = Dpkg::Control::Info->new($control)->get_source->{"Build-Depends"};
    my $deps = deps_parse($field, build_dep => 1, reduce_profiles => 1, build_profiles => \@profiles);
    print "build-essential\n";
    for my $relation ($deps->get_deps) {
      my $first = $relation->isa("Dpkg::Deps::OR") ? ($relation->get_deps)[0] : $relation;
      my $name = $first->{package};
      print(($name eq "debhelper-compat" ? "debhelper" : $name), "\n");
    }' "$@"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/control" <<'CONTROL'
Source: fixture
# a comment between fields
Build-Depends: debhelper-compat (= 13),
 plain,
# a comment inside the field
 versioned (>= 1.2~) [amd64 arm64],
 first-alternative | second-alternative,
 only-tests <!nocheck>,
 only-checkout <pkg.pinwell.checkout>,
 not-checkout <!pkg.pinwell.checkout>,
 either-list <nocheck> <pkg.pinwell.checkout>,
 both-terms <pkg.pinwell.checkout !nocheck>,
 arch-and-profile [amd64] <!nocheck>, last-on-a-line
Standards-Version: 4.6.2

Package: fixture
Architecture: any
Depends: not-a-build-dependency
CONTROL

failed=0
for control in debian/control "$work/control"; do
  for profiles in "" nocheck pkg.pinwell.checkout "nocheck pkg.pinwell.checkout"; do
    # shellcheck disable=SC2086  # the profiles are words
    expected=$(dpkg_reads "$control" $profiles)
    # shellcheck disable=SC2086
    got=$(PINWELL_CONTROL=$control pinwell_build_depends $profiles)
    what="${control#"$work/"} with profiles [${profiles}]"
    if [ "$got" = "$expected" ]; then
      echo "PASS  $what: $(echo $got)"
    else
      echo "FAIL  $what"
      diff <(echo "$expected") <(echo "$got") | sed 's/^/      /' || true
      failed=1
    fi
  done
done
exit "$failed"
