"""The caller's environment for the programs and scripts a test starts."""

import os


def clean_environment():
    """The caller's environment without the system's own settings (HV_...), which the programs and
    scripts read and which would change what they do; a test names those it wants."""
    return {name: value for name, value in os.environ.items() if not name.startswith("HV_")}
