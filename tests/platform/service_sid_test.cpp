// The service SID is derived, never looked up: the same text on every system, equal to what
// Windows gives the services whose SIDs are published.
#include <gtest/gtest.h>

#include <string>

#include "platform/service_install.h"

namespace integrador::platform {
namespace {

TEST(ServiceSid, DerivedAsWindowsDerivesIt) {
  struct Case {
    const char* name;
    const char* sid;
  } cases[] = {
      // NT SERVICE\TrustedInstaller: SECURITY_TRUSTED_INSTALLER_RID1..5 of the Windows SDK's winnt.h.
      {"TrustedInstaller", "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
      // The case of a service name does not count.
      {"trustedinstaller", "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
      {"TRUSTEDINSTALLER", "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"},
      // SQL Server's default instance and Microsoft Defender, as their installations list them.
      {"MSSQLSERVER", "S-1-5-80-3880718306-3832830129-1677859214-2598158968-1052248003"},
      {"WinDefend", "S-1-5-80-1913148863-3492339771-4165695881-2087618961-4109116736"},
      // Only ASCII is upper-cased here: any other name has no SID rather than a wrong one.
      {"srvIntegradorNDDLoja\xc3\xa7", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(serviceSid(c.name), c.sid) << c.name;
}

}  // namespace
}  // namespace integrador::platform
