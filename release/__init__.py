# SPDX-License-Identifier: MIT
"""The release: its pipeline (pipeline.py), the mechanisms its stages
share, and a folder for each channel, each way that users get the
program."""
