// What /INSTALL does with a configured folder, decided on where it leads: no grant through a link
// or junction, the refusals (a whole disk, the program's folder) judged on the resolved folder, a
// share told to the operator with the account to grant there.
#include "platform/windows/grant_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace integrador::platform {
namespace {

TEST(GrantPlan, DecidedOnTheResolvedFolder) {
  const std::string program = "C:/Program Files/srvIntegradorNDD";
  const std::string dir = "C:/ProgramData/srvIntegradorNDD";
  const std::string computer = "LOJAS\\PDV-SERVIDOR$";
  struct Case {
    const char* what;
    FolderFacts facts;
    GrantKind kind;
    const char* says;  // a part of the warning; empty: none
  } cases[] = {
      {"a plain folder", {"D:/Lojas/Loja1", "D:/Lojas/Loja1", false, ""}, GrantKind::Give, ""},
      {"a junction to the system's folder", {"D:/Lojas/Loja1", "C:/Windows/System32", true, ""}, GrantKind::Skip,
       "D:\\Lojas\\Loja1 is a link or junction to C:\\Windows\\System32: no access is given through it"},
      {"a folder holding a junction", {"D:/Lojas/Loja1", "D:/Lojas/Loja1", false, "D:/Lojas/Loja1/x"},
       GrantKind::GiveHereOnly, "holds a link or junction (D:\\Lojas\\Loja1\\x, maybe more)"},
      {"a mapped drive on a share", {"Z:/Loja1", "//servidor/lojas/Loja1", false, ""}, GrantKind::Skip,
       "on another computer's share: the service reaches it as this computer's account LOJAS\\PDV-SERVIDOR$"},
      {"a share named as such", {"//servidor/lojas/Loja1", "//servidor/lojas/Loja1", false, ""}, GrantKind::Skip,
       "give LOJAS\\PDV-SERVIDOR$ modify on the share"},
      {"a whole disk", {"D:/", "D:/", false, ""}, GrantKind::Skip, "is a whole disk"},
      {"a folder whose text is no disk but leads to one", {"D:/atalho", "E:/", false, ""}, GrantKind::Skip,
       "is a whole disk"},
      {"the program's folder's parent, under another spelling", {"c:/PROGRAM FILES", "C:/Program Files", false, ""},
       GrantKind::Skip, "holds the program"},
      {"the service's own folder", {"c:/programdata/srvintegradorndd", dir, false, ""}, GrantKind::Skip, ""},
  };
  for (const Case& c : cases) {
    const GrantPlan plan = planGrant(c.facts, program, dir, computer);
    EXPECT_EQ(static_cast<int>(plan.kind), static_cast<int>(c.kind)) << c.what;
    if (*c.says == '\0') EXPECT_EQ(plan.warning, "") << c.what;
    else EXPECT_NE(plan.warning.find(c.says), std::string::npos) << c.what << ": " << plan.warning;
  }
}

}  // namespace
}  // namespace integrador::platform
