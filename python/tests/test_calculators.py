"""The calculators' frame from Python, in a fresh process each (the frame's
initialisation count lives as long as the loaded library)."""
import json
import subprocess
import sys

import numpy as np

from reformer import calculators


def fresh_process(code):
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          check=True)
    return json.loads(done.stdout)


def test_name_call_registration_and_the_eleventh_refusal():
    result = fresh_process("""
import json
from reformer import calculators, host
name = calculators.TST(mode=calculators.NAME, name="ABCDEFGHIJ")
modes = [calculators.TST(mode=calculators.INITIALISE, block=f"H{i}") for i in range(11)]
print(json.dumps({"name": name, "modes": modes, "handshakes": host.handshakes(),
                  "registrations": host.registrations()}))
""")
    assert result["name"] == calculators.NAME
    assert result["modes"] == [1] * 10 + [-1]
    # one every-call handshake for the name call; two per accepted
    # initialisation; the refused one makes its registration handshake only
    assert result["handshakes"] == 1 + 2 * 10 + 1
    assert result["registrations"][0] == ["H0", "ABCDEFG", 1]
    assert result["registrations"][-1] == ["H10", "ABCDEFG", 11]


def test_residuals_depend_on_x_alone():
    x = np.linspace(0.5, 1.5, calculators.shape("NETCALC")[0])
    first = calculators.NETCALC(x)
    calculators.NETCALC(x * 1.1)
    assert np.array_equal(calculators.NETCALC(x), first)
    assert calculators.NETCALC(x, mode=0) == 0  # the every-call handshake only
