"""What the SDK's C interface does not tell about a model: descriptions,
units and the element kinds of atomic types, read from the same XML file.

The file is walked the way the SDK builds its tree: modules make no objects,
a declared type expands a parameter into members and commands, and a type is
known only after its declaration (looked up by name, letter case ignored).
"""
from __future__ import annotations

import re
import xml.etree.ElementTree as ET
from typing import Dict, List, Optional, Tuple

NATIVE_KINDS = {"void": 0, "boolean": 1, "integer": 2, "real": 3, "string": 4, "binary": 5}


class ObjectText:
    __slots__ = ("description", "unit", "members")

    def __init__(self, description: str, members: Optional[List[int]] = None) -> None:
        self.description = description
        match = re.search(r"\[([^\]]*)\]", description)
        self.unit = " ".join(match.group(1).split()) if match else ""
        self.members = members  # element kinds of an atomic parameter


def _collapsed(text: Optional[str]) -> str:
    return " ".join((text or "").split())


def _description(node: ET.Element) -> str:
    return _collapsed(node.findtext("description"))


def _name(node: ET.Element) -> str:
    return node.get("name", "")


class _Walker:
    def __init__(self, out: Dict[str, ObjectText]) -> None:
        self.out = out

    def system(self, node: ET.Element, prefix: str) -> None:
        types: List[ET.Element] = []
        for child in node:
            if child.tag == "module":
                for item in child:
                    if item.tag == "param":
                        self.param(item, prefix + _name(item), types, len(types))
                    elif item.tag == "cmd":
                        self.out[prefix + _name(item)] = ObjectText(_description(item))
                    elif item.tag == "xtypedef":
                        types.append(item)
            elif child.tag == "subsystem":
                self.out[prefix + _name(child)] = ObjectText(_description(child))
                self.system(child, prefix + _name(child) + ":")
            elif child.tag == "xtypedef":
                types.append(child)

    @staticmethod
    def _find(types: List[ET.Element], known: int, name: str) -> Tuple[Optional[ET.Element], int]:
        for n in range(known):
            if _name(types[n]).lower() == name.lower():
                return types[n], n
        return None, 0

    def _kind(self, types: List[ET.Element], known: int, name: str) -> int:
        native = NATIVE_KINDS.get(name.lower())
        if native is not None:
            return native
        found, _ = self._find(types, known, name)
        if found is None:
            return -1
        return 6 if found.get("is_atomic") == "true" else 7

    def param(self, node: ET.Element, path: str, types: List[ET.Element], known: int) -> None:
        text = ObjectText(_description(node))
        self.out[path] = text
        type_name = node.get("type", "")
        if type_name.lower() in NATIVE_KINDS:
            return
        found, index = self._find(types, known, type_name)
        if found is None:
            return
        if found.get("is_atomic") == "true":
            text.members = [self._kind(types, index, m.get("type", "")) for m in found if m.tag == "param"]
            return
        for member in found:
            if member.tag == "param":
                self.param(member, path + ":" + _name(member), types, index)
            elif member.tag == "cmd":
                self.out[path + ":" + _name(member)] = ObjectText(_description(member))


def load(path: str) -> Dict[str, ObjectText]:
    """Path of every object -> its texts; empty when the file cannot be read
    (the SDK has already said whether the model itself is usable)."""
    out: Dict[str, ObjectText] = {}
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return out
    if root.tag in ("system", "device"):
        _Walker(out).system(root, "")
    return out
