#!/usr/bin/env bash
# python/run-tests.sh BUILD_DIR [PYTHON]   install the package as a user does and run its tests
#
# A venv over Debian's packages made by Debian's python3 (a python first on the PATH, such as a
# pyenv one, does not see them), the package installed offline from this build folder, then
# pytest against the same build's zpkhost and modules. pytest finding no test at all is a failure.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
python=${2:-/usr/bin/python3}
here=$(cd "$(dirname "$0")" && pwd)
venv="$build_dir/python-venv"

rm -rf "$venv"
"$python" -m venv --system-site-packages "$venv"
ZPK_BUILD_DIR="$build_dir" "$venv/bin/pip" install --no-build-isolation --no-index --quiet "$here"
status=0
(cd "$build_dir" && ZPK_BUILD_DIR="$build_dir" "$venv/bin/python" -m pytest -p no:cacheprovider -q "$here/tests") || status=$?
if [ "$status" -eq 5 ]; then
  echo "run-tests: pytest collected no tests in $here/tests" >&2
  exit 1
fi
exit "$status"
