# SPDX-License-Identifier: MIT
"""What is inside each program: its SBOM, found from its own link."""
