"""The exceptions of quillet: each carries the error's name, number and meaning, the same
vocabulary as ``quillet-cli --json`` ("setup_refused", 3, "the device refused the setup")."""

import builtins


class Error(Exception):
    """An operation failed.

    name     a stable identifier for scripts ("setup_refused", "port_gone", "file_not_found")
    number   the number the window's log shows after "Error: ", None when it shows none
    meaning  what the name means, in one line
    reason   the sentence for a person where there is more to say (which file, which port,
             why the port did not open), else None
    line     the line of an image file that could not be read, else None
    """

    def __init__(self, name, number=None, meaning="", reason=None, line=None):
        super().__init__(reason or meaning or name)
        self.name = name
        self.number = number
        self.meaning = meaning
        self.reason = reason
        self.line = line

    def describe(self):
        """The error in one line for a person."""
        text = self.reason or self.meaning or self.name
        if self.number is not None:
            text += f" (Error: {self.number})"
        return text

    def __str__(self):
        return self.describe()

    def __repr__(self):
        return f"{type(self).__name__}({self.name!r}, {self.number!r}, {self.meaning!r})"


class PortError(Error):
    """No port to open, one that cannot be opened, or one that went away."""


class DeviceError(Error):
    """The device failed a step (no reply, a wrong reply, a refusal), or is of the wrong kind."""


class FileError(Error):
    """An image file could not be read or written."""


class MismatchError(Error):
    """A write's read-back found the chip different from the image (``comparison``), or an
    erase left bytes that are not 0xFF (``check``)."""

    comparison = None
    check = None


class TimeoutError(Error, builtins.TimeoutError):
    """No trace word came within the time given."""
