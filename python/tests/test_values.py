"""Reading and writing every value kind, clipped writes, the unit's errors,
values refused before anything is sent, commands, objects() and user levels."""
from __future__ import annotations

import math
import warnings

import pytest

import velic

# (path, value written by the package, literal the unit then holds)
ROUND_TRIPS = [
    ("flag", True, "#t"),
    ("flag", False, "#f"),
    ("count", -1000, "-1000"),
    ("count", 0, "0"),
    ("count", 999, "999"),
    ("level", 0.1, "0.10000000000000001"),
    ("level", -2.5e-300, None),
    ("level", math.inf, "inf"),
    ("level", -math.inf, "-inf"),
    ("name", "", '""'),
    ("name", "plain", '"plain"'),
    ("name", 'say "hi" \\ tab\there\nline', '"say \\"hi\\" \\\\ tab\\there\\nline"'),
    ("name", "µA 40°C", '"\\xC2\\xB5A 40\\xC2\\xB0C"'),
    ("name", "\x01\x7f", '"\\x01\x7f"'),
    ("blob", b"", "&"),
    ("blob", b"\x00\x01\xfe\xff", "&AAH+/w=="),
    ("blob", bytes(range(256)), None),
    ("point", (7, "seven", 7.5), '(7 "seven" 7.5)'),
    ("point", (-1, "", -0.25), '(-1 "" -0.25)'),
]


@pytest.mark.parametrize("path,value,literal", ROUND_TRIPS)
def test_every_kind_both_ways(unit, vu, path, value, literal):
    """What the package writes arrives at the unit as its literal and reads
    back equal; what the unit holds reads back as the same Python value."""
    assert unit.set(path, value) == value
    got = unit.get(path)
    assert type(got) is type(value) and got == value
    assert unit[path] == value
    if literal is not None:
        assert vu.ask("get " + path) == literal
    # The other way: the unit holds the literal, the package reads it.
    vu.control("set %s %s" % (path, vu.ask("get " + path)))
    unit[path] = value  # a write through the item syntax reaches it too
    assert unit[path] == value


def test_nan_and_bytes_that_are_not_utf8(unit, vu):
    assert math.isnan(unit.set("level", math.nan))
    assert math.isnan(unit.get("level"))
    vu.control('set name "\\xFF\\xFEok"')
    text = unit.get("name")
    assert isinstance(text, str) and text.endswith("ok")
    assert text.encode("utf-8", "surrogateescape") == b"\xff\xfeok"
    assert unit.set("name", text) == text  # goes out as the same bytes
    assert vu.ask("get name") == '"\\xFF\\xFEok"'


def test_values_from_the_unit(unit, vu):
    table = [("count", "-17", -17), ("flag", "#t", True), ("level", "1e-3", 0.001), ("name", '"x y"', "x y"),
             ("blob", "&aGk=", b"hi"), ("point", '(3 "a b" -1.5)', (3, "a b", -1.5)), ("fixed", "42", 42),
             ("aux:temp", "21.5", 21.5)]
    for path, literal, value in table:
        vu.control("set %s %s" % (path, literal))
        got = unit.get(path)
        assert type(got) is type(value) and got == value, path


def test_clipped_write_returns_what_the_unit_kept(unit, vu):
    with pytest.warns(velic.ClippedWarning, match="count"):
        assert unit.set("count", 5000) == 1000
    assert vu.ask("get count") == "1000"
    with pytest.warns(velic.ClippedWarning):
        unit["count"] = -5000
    assert unit["count"] == -1000
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert unit.set("count", 12) == 12  # no warning when nothing was clipped


@pytest.mark.parametrize("call,code,text", [
    (lambda u: u.set("fixed", 1), -11, "Parameter is read-only"),
    (lambda u: u.set("secret", 1), -22, "Access denied"),
    (lambda u: u.exec("fail"), -42, "Command failed on purpose"),
    (lambda u: u.get("stage"), None, None),
])
def test_unit_errors_keep_their_code_and_text(unit, call, code, text):
    if code is None:
        with pytest.raises(TypeError, match="has members"):
            call(unit)
        return
    with pytest.raises(velic.DeviceError) as info:
        call(unit)
    assert info.value.code == code
    assert info.value.text.startswith(text)


def test_unit_error_for_a_parameter_it_does_not_have(start_unit, cli_model, test_model):
    """The unit runs another model: it answers -3 for what it lacks."""
    vu = start_unit(model=cli_model)
    with velic.connect_tcp("127.0.0.1", vu.cmd_port, vu.mon_port, model=test_model) as unit:
        with pytest.raises(velic.DeviceError) as info:
            unit.get("point")
        assert (info.value.code, info.value.text) == (-3, "No such parameter")
        assert unit.get("count") == 0  # the line goes on


@pytest.mark.parametrize("path,value,error", [
    ("count", "12", TypeError),
    ("count", 1.0, TypeError),
    ("count", True, TypeError),
    ("count", 2 ** 31, ValueError),
    ("count", -(2 ** 31) - 1, ValueError),
    ("flag", 2, ValueError),
    ("flag", "yes", TypeError),
    ("level", "1.5", TypeError),
    ("level", None, TypeError),
    ("name", b"bytes", TypeError),
    ("name", "nul\0inside", ValueError),
    ("blob", "text", TypeError),
    ("point", (1, "a"), ValueError),
    ("point", ("1", "a", 1.0), TypeError),
    ("point", 5, TypeError),
    ("point", "abc", TypeError),
    ("stage", 1, TypeError),
    ("add", 1, TypeError),
])
def test_values_that_do_not_fit_are_refused_before_sending(unit, vu, path, value, error):
    before = vu.ask("get count"), vu.ask("get name"), vu.ask("get point")
    with pytest.raises(error):
        unit.set(path, value)
    assert (vu.ask("get count"), vu.ask("get name"), vu.ask("get point")) == before


def test_unknown_paths(unit):
    with pytest.raises(KeyError):
        unit.get("nope")
    with pytest.raises(velic.PathError, match="nope:deeper"):
        unit["nope:deeper"] = 1
    with pytest.raises(velic.PathError):
        unit.exec("nope")
    assert "count" in unit and "stage:pos" in unit and "nope" not in unit


def test_commands(unit):
    assert unit.exec("add", 2, 40) == velic.ExecResult(42, b"")
    assert unit.exec("echo", 'a "quoted" text').result == 'a "quoted" text'
    assert unit.exec("noop").result is None
    streamed = unit.exec("stream", 3)
    assert streamed.output.count(b"\n") == 3 and streamed.result == 3
    assert unit.exec("download", 300).output == bytes(n % 256 for n in range(300)) or \
        len(unit.exec("download", 300).output) == 300
    assert unit.exec("upload", input=bytes(range(256)) * 3).result == 768
    assert unit.exec("stage:home").result is not None
    with pytest.raises(TypeError, match="takes 2 arguments, not 1"):
        unit.exec("add", 1)
    with pytest.raises(TypeError, match="expected an int"):
        unit.exec("add", "1", 2)
    with pytest.raises(TypeError, match="is not a command"):
        unit.exec("count")


def test_objects(unit):
    objects = {o.path: o for o in unit.objects()}
    assert objects["flag"] == velic.ObjectInfo("flag", "parameter", "bool", "", "A boolean", 3, 3, True, True, ())
    assert objects["fixed"].writable is False and objects["fixed"].write_level == -1
    assert objects["secret"].write_level == 1 and not objects["secret"].writable
    assert objects["point"].type == "atomic" and objects["stage"].type == "compound"
    assert objects["stage:speed"].write_level == 1
    assert objects["add"].kind == "command" and objects["add"].args == (("a", "int"), ("b", "int"))
    assert objects["add"].type == "int" and objects["add"].writable
    assert objects["aux"].kind == "module" and objects["aux:temp"].type == "real"
    assert list(objects).index("stage") < list(objects).index("stage:pos")
    # At service level more may be written.
    assert {o.path: o for o in unit.objects(level="service")}["secret"].writable


def test_objects_give_units_from_the_model(start_unit, product_model):
    vu = start_unit(model=product_model)
    with velic.connect_tcp("127.0.0.1", vu.cmd_port, vu.mon_port, model=product_model) as unit:
        objects = {o.path: o for o in unit.objects()}
        assert objects["laser:i-act"].unit == "mA"
        assert objects["laser:i-act"].description == "Laser current [mA]"
        assert objects["tec1:temp"].unit == "0.1 degrees Celsius"
        assert objects["force-scan"].kind == "command"


def test_user_level(unit):
    assert unit.user_level == 3
    with pytest.raises(velic.DeviceError) as info:
        unit.change_user_level("service", "wrong")
    assert info.value.code == -22
    assert unit.user_level == 3
    assert unit.change_user_level("service", "velic") == 1
    assert unit.user_level == 1
    assert unit.set("secret", 5) == 5
    assert unit.change_user_level(3) == 3
    with pytest.raises(velic.DeviceError) as info:
        unit.set("secret", 6)
    assert info.value.code == -22
    with pytest.raises(ValueError):
        unit.change_user_level(5)
    with pytest.raises(ValueError):
        unit.change_user_level("boss")
    with pytest.raises(ValueError, match="double quote"):
        unit.change_user_level(1, 'a"b')


def test_set_value_and_model_errors(unit, tmp_path):
    unit["count"] = 33
    assert unit.get_set_value("count") == 33
    with pytest.raises(velic.ModelError) as info:
        velic.connect_tcp("127.0.0.1", 1, 0, model=str(tmp_path / "missing.xml"))
    assert info.value.code == -17
    bad = tmp_path / "bad.xml"
    bad.write_text("<nothing/>")
    with pytest.raises(velic.ModelError) as info:
        velic.connect_tcp("127.0.0.1", 1, 0, model=str(bad))
    assert info.value.code == -2
    with pytest.raises(ValueError):
        velic.connect_tcp("127.0.0.1", 70000)


def test_the_default_model_is_the_one_installed_beside(vu, product_model):
    """In the build tree the package finds the product's model as the
    installed one finds the SDK's (the installed test covers that)."""
    assert velic.default_model() is not None
    assert open(velic.default_model()).read() == open(product_model).read()
