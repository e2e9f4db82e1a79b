"""The build behind pyproject.toml: scikit-build runs the project's CMake build
(the library, the reference host and the extension) and packs what its
install puts in the package folder. The version is CMakeLists.txt's."""
import pathlib
import re

from skbuild import setup

here = pathlib.Path(__file__).resolve().parent
version = re.search(r"project\(reformer VERSION ([0-9.]+)", (here / "CMakeLists.txt").read_text()).group(1)

setup(
    version=version,
    packages=["reformer"],
    package_dir={"reformer": "python/reformer"},
    cmake_args=[
        "-DREFORMER_BUILD_TESTS=OFF",
        "-DREFORMER_BUILD_BENCHMARKS=OFF",
        "-DREFORMER_BUILD_TOOLS=OFF",
        "-DREFORMER_BUILD_PYTHON=ON",
    ],
)
