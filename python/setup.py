# Builds the package offline with setuptools: its extension and the three libraries' modules come
# from the project's CMake build (Debian has no scikit-build), with the interpreter that runs this.
#
#   python3 -m venv --system-site-packages .venv && .venv/bin/pip install --no-build-isolation ./python
#
# ZPK_BUILD_DIR names a CMake build folder of the project configured with ZPK_BUILD_PYTHON=ON to
# take the extension from (the test command's); otherwise build/python-wheel is configured here.
import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUNDLED = ("Ambrel", "Brevane", "ZENOBAR")


def project_version():
    with open(os.path.join(ROOT, "VERSION"), encoding="utf-8") as f:
        return f.read().strip()


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.environ.get("ZPK_BUILD_DIR") or os.path.join(ROOT, "build", "python-wheel")
        if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
            subprocess.check_call([
                "cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                "-DZPK_BUILD_PYTHON=ON", "-DZPK_BUILD_TESTS=OFF",
                "-DPython3_EXECUTABLE=" + sys.executable])
        jobs = os.environ.get("ZPK_JOBS") or str(os.cpu_count() or 2)
        subprocess.check_call(["cmake", "--build", build_dir, "-j", jobs,
                               "--target", "zpk_python", *BUNDLED])
        built = glob.glob(os.path.join(build_dir, "python", "_zpk*.so"))
        if len(built) != 1:
            raise RuntimeError("the build left %d extensions in %s/python" % (len(built), build_dir))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)
        modules = os.path.join(os.path.dirname(target), "modules")
        os.makedirs(modules, exist_ok=True)
        for name in BUNDLED:
            shutil.copyfile(os.path.join(build_dir, "modules", name + ".so"), os.path.join(modules, name + ".so"))


setup(
    name="zpk",
    version=project_version(),
    description="The ZPK indicator libraries from Python: numpy and pandas calls, formulas, scans",
    packages=["zpk"],
    package_data={"zpk": ["py.typed", "_zpk.pyi"]},
    ext_modules=[Extension("zpk._zpk", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["numpy", "pandas"],
    extras_require={"cluster": ["dask", "distributed"]},
    zip_safe=False,
)
