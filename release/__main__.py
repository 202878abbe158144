# SPDX-License-Identifier: MIT
"""python3 -m release: what scripts/release runs, but for --needs."""
import os
import sys

from .pipeline import main
from .run import main as ending

ending(lambda: main(sys.argv[1:], os.getcwd()))
