"""Code blocks that run while the site is built, so that no command, output or
figure on a page can drift from the program.

``{run} sh`` runs its lines as one bash script (``set -euo pipefail``) and
``{run} python`` as one Python program, in a working folder of the page's own
(``_run/<page>/``, kept between the blocks of one page, so later blocks see
earlier blocks' files). The page shows the code and, unless ``:hide-output:``
is given, what it printed. A block that fails, or prints nothing where its
output is shown, fails the build. ``:figure: FILE`` (repeatable, separated by
spaces) shows files the block wrote; ``:expect-exit: N`` runs a block that must
end with exit status N.

``{readme} HEADING`` runs the README's shell block of that section the same
way, on the site's build and with the repository's files (``simulator/...``)
found in the source tree (``:language: python`` its Python block).

``{ci} sh`` shows commands that CI runs elsewhere (a fresh Debian root, the
cross build): the build checks that every command line of the block appears
in CI's scripts (as written there, or as the start of one of their
lines), and runs none of it.

Environment, set by ``docs/build``: ``REFORMER_DOCS_PATH`` (folders put first
on PATH: the build's programs), ``REFORMER_DOCS_PYTHON`` (the interpreter of
``{run} python``; PYTHONPATH and the rest are inherited).
"""
import os
import pathlib
import shlex
import subprocess

from docutils import nodes
from docutils.parsers.rst import Directive, directives
from sphinx.util import logging

logger = logging.getLogger(__name__)
REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
CI_SCRIPTS = [".ci/run", ".ci/fresh-root", "run"]
TIMEOUT = 600


def _work_folder(env):
    folder = pathlib.Path(env.srcdir) / "_run" / env.docname
    folder.mkdir(parents=True, exist_ok=True)
    return folder


class Run(Directive):
    required_arguments = 1
    has_content = True
    option_spec = {
        "figure": directives.unchanged,
        "hide-output": directives.flag,
        "expect-exit": directives.nonnegative_int,
        "caption": directives.unchanged,
    }

    def run(self):
        env = self.state.document.settings.env
        language = self.arguments[0]
        code = "\n".join(self.content)
        folder = _work_folder(env)
        environment = dict(os.environ)
        extra = os.environ.get("REFORMER_DOCS_PATH", "")
        if extra:
            environment["PATH"] = extra + os.pathsep + environment["PATH"]
        environment.setdefault("MPLBACKEND", "Agg")
        if language == "sh":
            command = ["bash", "-c", "set -euo pipefail\n" + code]
        elif language == "python":
            command = [os.environ.get("REFORMER_DOCS_PYTHON", "python3"), "-c", code]
        else:
            raise self.error(f"run: no way to run {language!r} (sh or python)")
        try:
            done = subprocess.run(command, cwd=folder, env=environment, capture_output=True, text=True,
                                  timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise self.error(f"run: the block did not end within {TIMEOUT} s:\n{code}")
        expected = self.options.get("expect-exit", 0)
        if done.returncode != expected:
            raise self.error(f"run: the block ended with exit status {done.returncode}, not {expected}:\n"
                             f"{code}\n--- stdout\n{done.stdout[-3000:]}\n--- stderr\n{done.stderr[-3000:]}")
        shown = [nodes.literal_block(code, code, language="python" if language == "python" else "console")]
        if "hide-output" not in self.options:
            output = (done.stdout + done.stderr).rstrip()
            if not output:
                raise self.error(f"run: the block printed nothing to show:\n{code}")
            block = nodes.literal_block(output, output, language="text")
            block["classes"].append("run-output")
            shown.append(block)
        for name in self.options.get("figure", "").split():
            path = folder / name
            if not path.is_file():
                raise self.error(f"run: the block wrote no {name}")
            relative = path.relative_to(env.srcdir).as_posix()
            image = nodes.image(uri="/" + relative, alt=name)
            figure = nodes.figure("", image)
            caption = self.options.get("caption")
            if caption:
                figure += nodes.caption(caption, caption)
            shown.append(figure)
        return shown


class Readme(Run):
    """``{readme} HEADING``: runs the README's shell block under ``## HEADING``
    as a {run} block, with the README's build folder, PREFIX and the
    repository's files (``simulator/...``) replaced by
    the site's build and a folder of the page's own, so that the README's
    commands cannot drift either."""
    required_arguments = 1
    final_argument_whitespace = True
    has_content = False
    option_spec = dict(Run.option_spec, language=directives.unchanged)

    def run(self):
        heading = "## " + self.arguments[0]
        language = self.options.get("language", "sh")
        text = (REPOSITORY / "README.md").read_text()
        if heading not in text:
            raise self.error(f"readme: README.md has no section {heading!r}")
        section = text.split(heading, 1)[1].split("\n## ", 1)[0]
        fence = f"```{language}\n"
        if fence not in section:
            raise self.error(f"readme: README.md's {heading!r} has no {language} block")
        block = section.split(fence, 1)[1].split("```", 1)[0]
        lines = [line.replace("build/check/", "$REFORMER_DOCS_BUILD/").replace("build/check ", "$REFORMER_DOCS_BUILD ")
                 .replace("PREFIX", "prefix").replace(" simulator/", " $REFORMER_SOURCE/simulator/")
                 for line in block.splitlines()]
        self.arguments = [language]
        self.content = lines
        return super().run()


class Ci(Directive):
    required_arguments = 1
    has_content = True

    def run(self):
        scripts = "\n".join((REPOSITORY / name).read_text() for name in CI_SCRIPTS)
        code = "\n".join(self.content)
        for line in self.content:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line not in scripts and not any(_same_command(line, candidate) for candidate in scripts.splitlines()):
                raise self.error(f"ci: CI's scripts ({', '.join(CI_SCRIPTS)}) do not run: {line}")
        return [nodes.literal_block(code, code, language="console")]


def _same_command(shown, candidate):
    """Whether a script's line runs the shown command (the same words, with
    the script's variables and options after them allowed)."""
    try:
        words, script = shlex.split(shown), shlex.split(candidate.strip())
    except ValueError:
        return False
    return bool(words) and script[:len(words)] == words


def setup(app):
    app.add_directive("run", Run)
    app.add_directive("ci", Ci)
    app.add_directive("readme", Readme)
    return {"parallel_read_safe": False, "parallel_write_safe": True}
