#include "model.h"

extern "C" D_API int d_serial_conn(d_system*, const char*, int, const char*) { return D_ERR_NOT_CONNECTED; }
