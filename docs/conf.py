# The documentation site: Markdown pages (MyST), the C header through Doxygen
# and Breathe, the Python package through autodoc. Build it with `docs/build`,
# which runs Doxygen first and puts the build's programs on PATH for the
# pages' {run} blocks.
import os
import pathlib
import re
import sys

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here / "_ext"))
repository = here.parent

project = "reformer"
author = "the reformer developers"
copyright = "the reformer developers"
release = version = re.search(r"project\(reformer VERSION ([0-9.]+)",
                              (repository / "CMakeLists.txt").read_text()).group(1)

extensions = ["myst_parser", "breathe", "sphinx.ext.autodoc", "sphinx.ext.napoleon", "run_blocks"]
myst_enable_extensions = ["colon_fence"]
myst_heading_anchors = 3
source_suffix = {".md": "markdown"}
exclude_patterns = ["_run", "_build", "README.md"]
templates_path = []
html_theme = "sphinx_rtd_theme"
html_static_path = []
html_title = f"reformer {release}"

breathe_projects = {"reformer": os.environ.get("REFORMER_DOCS_DOXYGEN_XML", str(here / "_run" / "doxygen" / "xml"))}
breathe_default_project = "reformer"
breathe_domain_by_extension = {"h": "c"}

autodoc_member_order = "bysource"
autodoc_default_options = {"members": True, "undoc-members": False}
nitpicky = False
