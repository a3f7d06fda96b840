"""Loading libvelic-sdk.so.2 and declaring the C functions the package uses.

The library is looked up in this order:

1. the file named by the environment variable ``VELIC_SDK_LIBRARY``;
2. beside the package: where the SDK was installed with it, or the build
   tree it was built in (``_location.py``, written by the build);
3. the dynamic loader's own search (``LD_LIBRARY_PATH``, ``ldconfig``).
"""
from __future__ import annotations

import ctypes
import os
from typing import List, Optional

SONAME = "libvelic-sdk.so.2"

try:  # written by the build and by the installation; absent in the source tree
    from . import _location  # type: ignore[attr-defined]
except ImportError:  # pragma: no cover - a plain source checkout
    _location = None  # type: ignore[assignment]

_HERE = os.path.dirname(os.path.abspath(__file__))


def _beside(path: str) -> str:
    """A path from _location.py: relative ones count from the package."""
    return path if os.path.isabs(path) else os.path.normpath(os.path.join(_HERE, path))


def library_candidates() -> List[str]:
    """The places tried, in order (the last one is the loader's own search)."""
    override = os.environ.get("VELIC_SDK_LIBRARY")
    if override:
        return [override]
    out = []
    if _location is not None:
        out.append(os.path.join(_beside(_location.LIBRARY_DIR), SONAME))
    out.append(SONAME)
    return out


def default_model() -> Optional[str]:
    """The model installed with the SDK (or the build tree's), if there is one;
    ``VELIC_SDK_MODEL`` overrides."""
    override = os.environ.get("VELIC_SDK_MODEL")
    if override:
        return override
    if _location is not None:
        model = _beside(_location.MODEL)
        if os.path.isfile(model):
            return model
    return None


def _load() -> "tuple[ctypes.CDLL, str]":
    errors = []
    explicit = bool(os.environ.get("VELIC_SDK_LIBRARY"))
    for candidate in library_candidates():
        if os.sep in candidate and not os.path.exists(candidate) and not explicit:
            errors.append("%s: no such file" % candidate)
            continue
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as e:
            errors.append(str(e))
    raise ImportError("velic: cannot load the SDK library %s (%s); set VELIC_SDK_LIBRARY to its path"
                      % (SONAME, "; ".join(errors)))


lib, path = _load()

c_int, c_uint, c_double, c_char_p, c_void_p = ctypes.c_int, ctypes.c_uint, ctypes.c_double, ctypes.c_char_p, ctypes.c_void_p
c_longlong = ctypes.c_longlong

# Callback types. They are instantiated once by the package and kept alive
# for the life of the process.
REQ_CALLBACK = ctypes.CFUNCTYPE(None, c_void_p, c_int, c_char_p)
OUTPUT_CALLBACK = ctypes.CFUNCTYPE(None, c_void_p, ctypes.POINTER(ctypes.c_char), c_int)
LOG_CALLBACK = ctypes.CFUNCTYPE(None, c_int, c_void_p, c_void_p, c_char_p)

_PROTOTYPES = {
    # values
    "d_value_new": (c_void_p, []),
    "d_value_atomic_new": (c_void_p, [c_uint]),
    "d_value_delete": (None, [c_void_p]),
    "d_value_type": (c_int, [c_void_p]),
    "d_value_set_bool": (c_void_p, [c_void_p, c_int]),
    "d_value_set_int": (c_void_p, [c_void_p, c_int]),
    "d_value_set_real": (c_void_p, [c_void_p, c_double]),
    "d_value_set_str": (c_void_p, [c_void_p, c_char_p]),
    "d_value_set_bin": (c_void_p, [c_void_p, c_char_p, c_uint]),
    "d_value_bool": (c_int, [c_void_p]),
    "d_value_int": (c_int, [c_void_p]),
    "d_value_real": (c_double, [c_void_p]),
    "d_value_str": (c_void_p, [c_void_p]),
    "d_value_len": (c_uint, [c_void_p]),
    "d_value_atomic_size": (c_uint, [c_void_p]),
    "d_value_atomic_element": (c_void_p, [c_void_p, c_uint]),
    "d_value_error_code": (c_int, [c_void_p]),
    "d_value_error_text": (c_char_p, [c_void_p]),
    "d_value_timestamp": (c_longlong, [c_void_p]),
    # frame
    "d_version": (c_char_p, []),
    "d_check_version": (c_char_p, [c_uint, c_uint]),
    "d_set_log_callback": (c_void_p, [LOG_CALLBACK]),
    "d_set_log_level": (c_int, [c_int]),
    # model
    "d_system_new": (c_void_p, []),
    "d_system_delete": (c_int, [c_void_p]),
    "d_build_model_from_file": (c_int, [c_void_p, c_char_p]),
    "d_find_object": (c_void_p, [c_void_p, c_char_p]),
    "d_first_child": (c_void_p, [c_void_p]),
    "d_next_child": (c_void_p, [c_void_p]),
    "d_object_name": (c_int, [c_void_p, c_char_p, c_uint, c_void_p]),
    "d_object_type": (c_int, [c_void_p]),
    "d_param_type": (c_int, [c_void_p]),
    "d_param_read_level": (c_int, [c_void_p]),
    "d_param_write_level": (c_int, [c_void_p]),
    "d_cmd_exec_level": (c_int, [c_void_p]),
    "d_command_args_names": (c_int, [c_void_p, ctypes.POINTER(c_char_p), c_int]),
    "d_command_args_types": (c_int, [c_void_p, ctypes.POINTER(c_int), c_int]),
    "d_command_return_type": (c_int, [c_void_p]),
    "d_system_serial_number": (c_char_p, [c_void_p]),
    "d_system_firmware_version": (c_char_p, [c_void_p]),
    "d_system_velic_version": (c_char_p, [c_void_p]),
    "d_system_type": (c_char_p, [c_void_p]),
    "d_system_model": (c_char_p, [c_void_p]),
    "d_system_label": (c_char_p, [c_void_p]),
    "d_system_features": (c_int, [c_void_p]),
    "d_system_ip_addr": (c_char_p, [c_void_p]),
    "d_system_cmd_port": (c_int, [c_void_p]),
    "d_system_mon_port": (c_int, [c_void_p]),
    # requests
    "d_connect_async": (c_void_p, [c_void_p]),
    "d_disconnect_async": (c_void_p, [c_void_p]),
    "d_get_param": (c_void_p, [c_void_p]),
    "d_get_param_async": (c_void_p, [c_void_p]),
    "d_gsv_param_async": (c_void_p, [c_void_p]),
    "d_set_param_async": (c_void_p, [c_void_p, c_void_p]),
    "d_exec_command_async": (c_void_p, [c_void_p, c_void_p]),
    "d_exec_command_inout_async": (c_void_p, [c_void_p, c_void_p, c_char_p, c_uint]),
    "d_request_type": (c_int, [c_void_p]),
    "d_request_object": (c_void_p, [c_void_p]),
    "d_request_result": (c_void_p, [c_void_p]),
    "d_request_cancel": (c_int, [c_void_p]),
    "d_tcp_conn": (c_int, [c_void_p, c_char_p, c_int, c_int]),
    "d_serial_conn": (c_int, [c_void_p, c_char_p, c_int, c_char_p]),
    "d_conn_str": (c_char_p, [c_void_p]),
    "d_connection_state": (c_int, [c_void_p]),
    "d_user_level": (c_int, [c_void_p]),
    "d_change_user_level": (c_int, [c_void_p, c_int, c_char_p]),
    # event loop and callbacks
    "d_poll": (c_int, []),
    "d_active_socket_fds": (c_int, [ctypes.POINTER(c_int), c_int]),
    "d_set_req_callback": (c_void_p, [REQ_CALLBACK]),
    "d_set_output_callback": (c_void_p, [OUTPUT_CALLBACK]),
    "d_set_req_cancel_mode": (c_int, [c_int]),
    # subscriptions and discovery
    "d_subscribe_param": (c_void_p, [c_void_p, c_uint, c_double]),
    "d_unsubscribe_param": (c_int, [c_void_p]),
    "d_get_param_cached": (c_void_p, [c_void_p]),
    "d_browse_async": (c_void_p, [c_char_p, c_int]),
}

for _name, (_res, _args) in _PROTOTYPES.items():
    _f = getattr(lib, _name)
    _f.restype = _res
    _f.argtypes = _args

_problem = lib.d_check_version(2, 0)
if _problem:
    raise ImportError("velic: %s is %s: %s" % (path, lib.d_version().decode(), _problem.decode()))
