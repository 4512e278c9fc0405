"""The type stubs and the docstrings editors and help() show keep up with the module."""
import ast
import pathlib

import quillet
from quillet import _quillet


def stub_names():
    tree = ast.parse((pathlib.Path(quillet.__file__).parent / "_quillet.pyi").read_text())
    names = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        elif isinstance(node, ast.FunctionDef):
            names[node.name] = None
    return names


def test_the_stubs_name_what_the_module_has():
    stubs = stub_names()
    public = {n for n in dir(_quillet) if not n.startswith("_")}
    assert public == set(stubs)
    for cls, members in stubs.items():
        if members is None:
            continue
        have = {n for n in dir(getattr(_quillet, cls)) if not n.startswith("_") or n in members}
        assert members <= have, (cls, members - have)
        assert {n for n in have if not n.startswith("_")} <= members, (cls, have - members)


def test_help_tells_what_each_call_does():
    for name in ["open", "ports", "models", "read_image", "write_image", "decode"]:
        assert getattr(quillet, name).__doc__.strip(), name
    for cls in [quillet.Device, quillet.Run, quillet.Capture, quillet.Access]:
        assert cls.__doc__
    for method in ["read", "write", "verify", "erase", "blank_check", "upload", "download", "compare", "run", "sniff",
                   "capture"]:
        doc = getattr(quillet.Device, method).__doc__
        assert doc.count("\n") >= 2, method  # the signature pybind11 writes, and a sentence


def test_errors_carry_the_command_lines_vocabulary():
    e = quillet.DeviceError("setup_refused", 3, "the device refused the setup")
    assert isinstance(e, quillet.Error)
    assert (e.name, e.number, e.meaning, e.reason) == ("setup_refused", 3, "the device refused the setup", None)
    assert str(e) == e.describe() == "the device refused the setup (Error: 3)"
    assert issubclass(quillet.TimeoutError, TimeoutError)


def test_import_star_leaves_pythons_own_names_alone():
    names = {}
    exec("import builtins\nfrom quillet import *\nopen_is = open is builtins.open\n"
         "timeout_is = TimeoutError is builtins.TimeoutError", names)
    assert names["open_is"] and names["timeout_is"]
    assert "Device" in names and "DeviceError" in names
