# SPDX-License-Identifier: MIT
"""How the release was made: its provenance, signed."""
