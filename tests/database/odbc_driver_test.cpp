// The driver an ODBC connection text names: its keys as driver managers read them (any case,
// blanks around, braced values holding ';' and '=', "}}" inside braces), and the folder of a
// driver named by its path (the Linux way; on Windows a registered name is looked up).
#include "database/odbc_driver.h"

#include <gtest/gtest.h>

namespace integrador {
namespace {

TEST(OdbcConnectionText, ValuesAsDriverManagersReadThem) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
      {"DRIVER={Oracle in OraClient19Home1};DBQ=loja;UID=app;PWD=x", "DRIVER", "Oracle in OraClient19Home1"},
      {"DRIVER={Oracle in OraClient19Home1};DBQ=loja;UID=app;PWD=x", "dbq", "loja"},
      {"driver = {Oracle};  Dbq = //host:1521/loja ;", "DRIVER", "Oracle"},
      {"driver = {Oracle};  Dbq = //host:1521/loja ;", "DBQ", "//host:1521/loja"},
      {"DSN=Loja;PWD={a;b=c}};d};UID=app", "PWD", "a;b=c};d"},
      {"DSN=Loja;PWD={a;b=c}};d};UID=app", "UID", "app"},
      {"DSN=Loja", "DRIVER", ""},
      {"PWD={DRIVER=evil};DSN=Loja", "DRIVER", ""},
      {"", "DSN", ""},
      {"garbage without keys", "DSN", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(odbcConnectionValue(c.text, c.key), c.value) << c.text << " / " << c.key;
}

TEST(OdbcConnectionText, DriverFolderOfAPath) {
  EXPECT_EQ(odbcDriverFolder("DRIVER=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;Server=h"),
            "/usr/lib/x86_64-linux-gnu/odbc/");
  EXPECT_EQ(odbcDriverFolder("Driver={C:\\oracle\\instantclient_19\\SQORA32.DLL};DBQ=x"), "C:\\oracle\\instantclient_19\\");
  EXPECT_EQ(odbcDriverFolder("DRIVER={No Such Driver Registered};DBQ=x"), "");
  EXPECT_EQ(odbcDriverFolder("DSN=NoSuchDataSource"), "");
}

}  // namespace
}  // namespace integrador
