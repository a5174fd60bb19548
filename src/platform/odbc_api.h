// The ODBC API as the system provides it (Linux: unixODBC; Windows: odbc32, whose headers need
// the Windows types declared first). Only the W functions are called: Wine implements no others,
// and they carry any character the database holds.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
