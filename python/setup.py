# The CMake step of the package's build: the extension zpk._zpk and the three libraries' modules
# come from the project's CMake build (Debian has no scikit-build), with the interpreter that runs
# this; the package's metadata is pyproject.toml's.
#
#   python3 -m venv --system-site-packages .venv && .venv/bin/pip install -v --no-build-isolation ./python
#
# ZPK_BUILD_DIR names a CMake build folder of the project configured with ZPK_BUILD_PYTHON=ON to
# take the extension from (the test command's); otherwise build/python-wheel is configured here.
# ZPK_JOBS sets how many compilers run at once (default: the processors this process may use).
# Each step is announced on stderr, which pip shows with -v.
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


def build_jobs():
    if os.environ.get("ZPK_JOBS"):
        return os.environ["ZPK_JOBS"]
    try:
        return str(len(os.sched_getaffinity(0)))
    except AttributeError:
        return str(os.cpu_count() or 2)


def say(text):
    print("zpk: " + text, file=sys.stderr, flush=True)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.environ.get("ZPK_BUILD_DIR") or os.path.join(ROOT, "build", "python-wheel")
        if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
            say("configuring the project with CMake in %s (Release, the Python extension, no tests)" % build_dir)
            subprocess.check_call([
                "cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                "-DZPK_BUILD_PYTHON=ON", "-DZPK_BUILD_TESTS=OFF",
                "-DPython3_EXECUTABLE=" + sys.executable])
        jobs = build_jobs()
        say("building zpk_python and the modules %s in %s with %s jobs (ZPK_JOBS sets them); a first build "
            "takes minutes" % (", ".join(BUNDLED), build_dir, jobs))
        subprocess.check_call(["cmake", "--build", build_dir, "-j", jobs, "--target", "zpk_python", *BUNDLED])
        built = glob.glob(os.path.join(build_dir, "python", "_zpk*.so"))
        if len(built) != 1:
            raise RuntimeError("the build left %d extensions in %s/python" % (len(built), build_dir))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)
        modules = os.path.join(os.path.dirname(target), "modules")
        os.makedirs(modules, exist_ok=True)
        # Each module with its reference file beside it, where the host library reads it.
        for name in BUNDLED:
            for extension in (".so", ".md"):
                shutil.copyfile(os.path.join(build_dir, "modules", name + extension),
                                os.path.join(modules, name + extension))
        # The charting library that draws HTML charts, with its license, where zpk.chart reads it;
        # a build without it leaves no folder, and the package's charts show as SVG.
        library = os.path.join(build_dir, "share", "zpk", "lightweight-charts")
        carried = os.path.join(os.path.dirname(target), "lightweight-charts")
        shutil.rmtree(carried, ignore_errors=True)
        if os.path.isdir(library):
            shutil.copytree(library, carried)
        say("put %s, the modules%s into the package" % (
            os.path.basename(target), " and lightweight-charts" if os.path.isdir(library) else ""))


setup(
    version=project_version(),
    packages=["zpk"],
    package_data={"zpk": ["py.typed", "_zpk.pyi"]},
    zip_safe=False,
    ext_modules=[Extension("zpk._zpk", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
