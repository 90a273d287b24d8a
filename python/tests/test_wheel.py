"""The wheel made once and installed elsewhere: pip offline, no compiler on the PATH, a few calls
there (python/check-wheel.sh), not the whole suite twice."""
import os
import subprocess
import sys
import zipfile

from conftest import BUILD, ROOT


def test_a_wheel_installs_and_runs_in_a_fresh_venv_without_compilers(tmp_path):
    env = dict(os.environ, ZPK_BUILD_DIR=BUILD)
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps", "--quiet",
                    "--wheel-dir", str(tmp_path), os.path.join(ROOT, "python")], check=True, env=env, timeout=900)
    [wheel] = [name for name in os.listdir(tmp_path) if name.endswith(".whl")]
    with zipfile.ZipFile(tmp_path / wheel) as archive:
        names = set(archive.namelist())
        metadata = archive.read([n for n in names if n.endswith(".dist-info/METADATA")][0]).decode()
    for part in ("zpk/py.typed", "zpk/_zpk.pyi", "zpk/modules/ZENOBAR.so", "zpk/modules/Brevane.so", "zpk/modules/Ambrel.so"):
        assert part in names, part
    assert any(n.startswith("zpk/_zpk.") and n.endswith(".so") for n in names)
    # The charting library and its license, where the build took it from npm.
    library = os.path.join(BUILD, "share", "zpk", "lightweight-charts")
    if os.path.isdir(library):
        for name in os.listdir(library):
            assert "zpk/lightweight-charts/" + name in names, name
    assert "Requires-Dist: numpy" in metadata and "Requires-Python: >=3.9" in metadata
    done = subprocess.run([os.path.join(ROOT, "python", "check-wheel.sh"), str(tmp_path / wheel)],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "from the wheel" in done.stdout and "/venv/lib/" in done.stdout
