// Access rules on Windows: the owner-only rules of a file holding a token or passwords, the entry
// /INSTALL adds for the service's account, and the judgement of what that account may do in a
// folder from the folder's rules alone.
//
// The rules are built and read back through the system's own functions. Wine keeps no access
// rules on files (it maps them to Unix permission bits and makes up rules from those when asked),
// so what needs the file system to keep them is skipped there; what the permission bits do carry
// (nothing for everyone) is checked everywhere.
#include "platform/windows/access_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/service_install.h"

namespace integrador::platform::access {
namespace {

namespace fs = std::filesystem;

const std::string kService = "S-1-5-80-2001133671-3809381087-2470343444-195268553-3326838538";  // srvIntegradorNDDWIN
const std::string kEveryone = "S-1-1-0";
const std::string kUsers = "S-1-5-32-545";
const std::string kAuthenticated = "S-1-5-11";
const std::string kSystem = "S-1-5-18";
const std::string kAdministrators = "S-1-5-32-544";
const std::string kCreatorOwner = "S-1-3-0";
constexpr BYTE kOI = OBJECT_INHERIT_ACE;
constexpr BYTE kCI = CONTAINER_INHERIT_ACE;
constexpr BYTE kIO = INHERIT_ONLY_ACE;

struct Ace {
  bool allow;
  BYTE flags;
  ACCESS_MASK mask;
  std::string sid;
};

Ace allow(const std::string& sid, ACCESS_MASK mask, BYTE flags = 0) { return {true, flags, mask, sid}; }
Ace deny(const std::string& sid, ACCESS_MASK mask, BYTE flags = 0) { return {false, flags, mask, sid}; }

Acl aclOf(const std::vector<Ace>& aces) {
  Acl acl(4096);
  EXPECT_TRUE(::InitializeAcl(acl.get(), 4096, ACL_REVISION));
  for (const Ace& a : aces) {
    const Sid sid = Sid::fromText(a.sid);
    EXPECT_FALSE(sid.empty()) << a.sid;
    const BOOL added = a.allow ? ::AddAccessAllowedAceEx(acl.get(), ACL_REVISION, a.flags, a.mask, sid.get())
                               : ::AddAccessDeniedAceEx(acl.get(), ACL_REVISION, a.flags, a.mask, sid.get());
    EXPECT_TRUE(added) << a.sid;
  }
  return acl;
}

// The entries of a list as "A|D flags mask sid", read back through the system.
std::vector<std::string> entriesOf(const ACL* acl) {
  std::vector<std::string> entries;
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* raw = nullptr;
    if (!::GetAce(const_cast<ACL*>(acl), i, &raw)) continue;
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    char head[48];
    std::snprintf(head, sizeof head, "%s %02x %08lx ", ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE ? "A" : "D",
                  ace->Header.AceFlags, static_cast<unsigned long>(ace->Mask));
    entries.push_back(head + Sid::copyOf(const_cast<DWORD*>(&ace->SidStart)).text());
  }
  return entries;
}

std::string entry(const char* type, BYTE flags, ACCESS_MASK mask, const std::string& sid) {
  char head[48];
  std::snprintf(head, sizeof head, "%s %02x %08lx ", type, flags, static_cast<unsigned long>(mask));
  return head + sid;
}

TEST(OwnerOnlyRules, FullControlForSystemAdministratorsAndTheOwnerAloneEachOnce) {
  const std::string me = Sid::processUser().text();
  ASSERT_FALSE(me.empty());
  struct Case {
    std::string owner;
    std::vector<Entry> others;
    std::vector<std::string> expected;
  } cases[] = {
      {me, {}, {entry("A", 0, FILE_ALL_ACCESS, kSystem), entry("A", 0, FILE_ALL_ACCESS, kAdministrators),
                entry("A", 0, FILE_ALL_ACCESS, me)}},
      // The service running as LocalSystem: SYSTEM is named once.
      {kSystem, {}, {entry("A", 0, FILE_ALL_ACCESS, kSystem), entry("A", 0, FILE_ALL_ACCESS, kAdministrators)}},
      // A file the service only reads, protected by /INSTALL.
      {me, {{Sid::fromText(kService), kRead}}, {entry("A", 0, FILE_ALL_ACCESS, kSystem),
                                                entry("A", 0, FILE_ALL_ACCESS, kAdministrators),
                                                entry("A", 0, FILE_ALL_ACCESS, me), entry("A", 0, kRead, kService)}},
  };
  for (const Case& c : cases) {
    const Acl acl = ownerOnlyAcl(Sid::fromText(c.owner), c.others);
    EXPECT_TRUE(::IsValidAcl(const_cast<ACL*>(acl.get()))) << c.owner;
    EXPECT_EQ(entriesOf(acl.get()), c.expected) << c.owner;
    EXPECT_TRUE(isOwnerOnly(true, true, acl.get())) << c.owner;
  }
}

TEST(OwnerOnlyRules, AnythingForEveryoneOrManyUsersIsNotOwnerOnly) {
  const std::vector<Ace> owners = {allow(kSystem, FILE_ALL_ACCESS), allow(kAdministrators, FILE_ALL_ACCESS)};
  struct Case {
    const char* what;
    bool isProtected;
    std::vector<Ace> more;
    bool ownerOnly;
  } cases[] = {
      {"the owners alone", true, {}, true},
      {"the service's account reading", true, {allow(kService, FILE_GENERIC_READ)}, true},
      {"inherited from the folder too (not protected)", false, {}, false},
      {"Everyone reading", true, {allow(kEveryone, FILE_GENERIC_READ)}, false},
      {"Users reading and running", true, {allow(kUsers, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE)}, false},
      {"Authenticated Users changing", true, {allow(kAuthenticated, FILE_GENERIC_WRITE)}, false},
      {"Users with a generic right", true, {allow(kUsers, GENERIC_READ)}, false},
      {"a domain's users reading", true, {allow("S-1-5-21-1-2-3-513", FILE_READ_DATA)}, false},
      {"Guests removing", true, {allow("S-1-5-32-546", DELETE)}, false},
      {"Everyone reading the attributes and rules alone", true,
       {allow(kEveryone, READ_CONTROL | SYNCHRONIZE | FILE_READ_ATTRIBUTES)}, true},
      {"Everyone denied", true, {deny(kEveryone, FILE_ALL_ACCESS)}, true},
      {"a domain user that is no group", true, {allow("S-1-5-21-1-2-3-1001", FILE_GENERIC_READ)}, true},
  };
  for (const Case& c : cases) {
    std::vector<Ace> aces = owners;
    aces.insert(aces.end(), c.more.begin(), c.more.end());
    const Acl acl = aclOf(aces);
    EXPECT_EQ(isOwnerOnly(true, c.isProtected, acl.get()), c.ownerOnly) << c.what;
  }
  EXPECT_FALSE(isOwnerOnly(true, true, nullptr)) << "no DACL: everyone may do anything";
  EXPECT_FALSE(isOwnerOnly(false, true, nullptr)) << "no DACL present";
}

// The rules /INSTALL gives, as the system's own SDDL writer puts them (what Get-Acl's Sddl and a
// security audit show), and what each lets whom do.
TEST(InstallRules, AsTheSystemWritesThemAndWhatTheyAllow) {
  const Sid service = Sid::fromText(kService);
  const Sid admins = administrators();
  const std::string svc = kService;
  struct Case {
    const char* what;
    Acl acl;
    std::string sddl;
    bool ownerOnly;  // nothing for Everyone, Users or Authenticated Users
    bool serviceWorksIn;  // the service may create and rewrite its own files there (a folder)
  } cases[] = {
      {"the program's folder", programFolderAcl(),
       "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", false, false},
      {"the data folder", dataFolderAcl(service),
       "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;" + svc + ")(A;;0x1201b7;;;" + svc +
           ")(A;OICIIO;0x1301bf;;;CO)",
       true, true},
      {"Log\\", logFolderAcl(service),
       "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;" + svc + ")", true, true},
      {"Parametros.ini, oraSenhas.txt", serviceFileAcl(service, kRead),
       "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;" + svc + ")", true, false},
      {"indice.txt, the exchange files", serviceFileAcl(service, kModify),
       "O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;" + svc + ")", true, false},
  };
  std::vector<Sid> account = virtualAccountGroups();
  account.push_back(service);
  for (const Case& c : cases) {
    EXPECT_TRUE(::IsValidAcl(const_cast<ACL*>(c.acl.get()))) << c.what;
    EXPECT_EQ(protectedRulesText(admins, c.acl), c.sddl) << c.what;
    EXPECT_EQ(isOwnerOnly(true, true, c.acl.get()), c.ownerOnly) << c.what;
    EXPECT_EQ(mayWorkIn(true, c.acl.get(), account, true), c.serviceWorksIn) << c.what;
    // Nobody but SYSTEM and the administrators may change the rules or the files of any of them.
    const ACCESS_MASK users = effectiveRights(true, c.acl.get(), {Sid::fromText(kUsers), Sid::fromText(kEveryone)},
                                              Target::NewFile);
    EXPECT_EQ(users & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER), 0u) << c.what;
    const ACCESS_MASK own = effectiveRights(true, c.acl.get(), account, Target::Self);
    EXPECT_EQ(own & (WRITE_DAC | WRITE_OWNER), 0u) << c.what << ": the service could change the rules";
    // A folder the service works in is one it may flush: the handle that takes is GENERIC_WRITE's.
    if (c.serviceWorksIn) {
      EXPECT_EQ(own & kFolderFlush, kFolderFlush) << c.what << ": its flush would be refused";
    }
  }
}

// A file an elevated /INSTALL reads (Folders.txt, Parametros.ini) is trusted only when the
// service's account could not have written it.
TEST(InstallRules, AFileTheServiceCouldHaveWrittenIsNotTrusted) {
  std::vector<Sid> account = virtualAccountGroups();
  account.push_back(Sid::fromText(kService));
  const std::vector<Ace> owners = {allow(kSystem, FILE_ALL_ACCESS), allow(kAdministrators, FILE_ALL_ACCESS)};
  struct Case {
    const char* what;
    std::string owner;
    std::vector<Ace> more;
    bool changes;
  } cases[] = {
      {"an administrator's, the users reading", kAdministrators, {allow(kUsers, FILE_GENERIC_READ)}, false},
      {"the service's own, made in its data folder", kService, {}, true},
      {"the service's account may write it", kAdministrators, {allow(kService, FILE_GENERIC_WRITE)}, true},
      {"the users may change it (C:\'s rules, inherited)", kAdministrators, {allow(kAuthenticated, kModify)}, true},
      {"the service's account may change its rules", kAdministrators, {allow(kService, WRITE_DAC)}, true},
      {"the service's account reading, as /INSTALL leaves Parametros.ini", kAdministrators, {allow(kService, kRead)},
       false},
  };
  for (const Case& c : cases) {
    std::vector<Ace> aces = owners;
    aces.insert(aces.end(), c.more.begin(), c.more.end());
    const Acl acl = aclOf(aces);
    EXPECT_EQ(mayChange(Sid::fromText(c.owner), true, acl.get(), account), c.changes) << c.what;
  }
  EXPECT_TRUE(mayChange(Sid::fromText(kAdministrators), false, nullptr, account)) << "no DACL: anyone may";
}

TEST(EffectiveRights, ReadInOrderForTheFolderAndForWhatIsCreatedInIt) {
  const std::vector<Sid> service = {Sid::fromText(kService), Sid::fromText(kEveryone)};
  const std::vector<Sid> creator = {Sid::fromText(kService), Sid::fromText(kEveryone), Sid::fromText(kCreatorOwner)};
  struct Case {
    const char* what;
    std::vector<Ace> aces;
    std::vector<Sid> sids;
    Target target;
    ACCESS_MASK rights;
  } cases[] = {
      {"an entry of its own", {allow(kService, kModify, kOI | kCI)}, service, Target::Self, kModify},
      {"through a group", {allow(kEveryone, kReadExecute)}, service, Target::Self, kReadExecute},
      {"someone else's entry", {allow(kUsers, kModify)}, service, Target::Self, 0},
      {"a denial first takes the rights", {deny(kService, FILE_WRITE_DATA), allow(kEveryone, kModify)}, service,
       Target::Self, kModify & ~FILE_WRITE_DATA},
      {"a denial after a grant takes nothing", {allow(kEveryone, kModify), deny(kService, FILE_WRITE_DATA)}, service,
       Target::Self, kModify},
      {"generic rights as file rights", {allow(kService, GENERIC_READ | GENERIC_WRITE)}, service, Target::Self,
       FILE_GENERIC_READ | FILE_GENERIC_WRITE},
      {"an inherit-only entry is not the folder's", {allow(kService, kModify, kOI | kCI | kIO)}, service,
       Target::Self, 0},
      {"files inherit object entries", {allow(kService, kModify, kOI | kIO), allow(kService, kRead, kCI)}, service,
       Target::NewFile, kModify},
      {"folders inherit container entries", {allow(kService, kModify, kOI | kIO), allow(kService, kRead, kCI)},
       service, Target::NewFolder, kRead},
      {"the creator's entry is for the creator alone", {allow(kCreatorOwner, kModify, kOI | kCI | kIO)}, service,
       Target::NewFile, 0},
      {"the creator's entry for what it creates", {allow(kCreatorOwner, kModify, kOI | kCI | kIO)}, creator,
       Target::NewFile, kModify},
  };
  for (const Case& c : cases) {
    const Acl acl = aclOf(c.aces);
    EXPECT_EQ(effectiveRights(true, acl.get(), c.sids, c.target), c.rights) << c.what;
  }
  EXPECT_EQ(effectiveRights(true, nullptr, service, Target::Self), static_cast<ACCESS_MASK>(FILE_ALL_ACCESS))
      << "no DACL: everything";
}

// What --check asks of a folder's rules for the service's account.
TEST(EffectiveRights, WhereTheServicesAccountMayWork) {
  std::vector<Sid> account = virtualAccountGroups();
  account.push_back(Sid::fromText(kService));
  const std::vector<Ace> owners = {allow(kSystem, FILE_ALL_ACCESS, kOI | kCI), allow(kAdministrators, FILE_ALL_ACCESS, kOI | kCI)};
  struct Case {
    const char* what;
    std::vector<Ace> more;
    bool ownEntries;  // creating, rewriting and removing what it creates
    bool documents;   // and rewriting and removing what others put there
  } cases[] = {
      {"the grant /INSTALL gives an integration folder", {allow(kService, kModify, kOI | kCI)}, true, true},
      {"the grants /INSTALL gives the service folder",
       {allow(kService, kReadExecute, kOI | kCI), allow(kService, kCreateEntries),
        allow(kCreatorOwner, kModify, kOI | kCI | kIO)},
       true, false},
      {"read and execute alone", {allow(kService, kReadExecute, kOI | kCI), allow(kUsers, kReadExecute, kOI | kCI)},
       false, false},
      {"modify on the folder itself, nothing for its files", {allow(kService, kModify)}, false, false},
      {"a folder made under a drive's root (Authenticated Users may modify)",
       {allow(kAuthenticated, kModify, kOI | kCI)}, true, true},
      {"writing denied to the account before any grant",
       {deny(kService, FILE_ADD_FILE, kOI | kCI), allow(kService, kModify, kOI | kCI)}, false, false},
  };
  for (const Case& c : cases) {
    std::vector<Ace> aces = owners;
    aces.insert(aces.end(), c.more.begin(), c.more.end());
    const Acl acl = aclOf(aces);
    EXPECT_EQ(mayWorkIn(true, acl.get(), account, true), c.ownEntries) << c.what;
    EXPECT_EQ(mayWorkIn(true, acl.get(), account, false), c.documents) << c.what;
  }
}

TEST(Grants, AnEntryIsAddedOnceAndTheOthersKept) {
  const std::vector<Ace> before = {allow(kSystem, FILE_ALL_ACCESS, kOI | kCI), allow(kUsers, kReadExecute, kOI | kCI)};
  const Acl original = aclOf(before);
  const Sid service = Sid::fromText(kService);
  Acl granted;
  bool changed = false;
  ASSERT_EQ(withGrant(original.get(), service, kModify, kOI | kCI, granted, changed), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(changed);
  std::vector<std::string> entries = entriesOf(granted.get());
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_NE(std::find(entries.begin(), entries.end(), entry("A", kOI | kCI, kModify, kService)), entries.end())
      << ::testing::PrintToString(entries);
  for (const std::string& kept : entriesOf(original.get()))
    EXPECT_NE(std::find(entries.begin(), entries.end(), kept), entries.end()) << kept;

  Acl again;
  ASSERT_EQ(withGrant(granted.get(), service, kModify, kOI | kCI, again, changed), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(changed) << "given already";
  EXPECT_EQ(entriesOf(again.get()), entries);
  ASSERT_EQ(withGrant(granted.get(), service, kReadExecute, kOI | kCI, again, changed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(changed) << "fewer rights than given, inherited alike";
  ASSERT_EQ(withGrant(granted.get(), service, kCreateEntries, 0, again, changed), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(changed) << "for the folder alone: an entry of another kind";

  ASSERT_EQ(withGrant(nullptr, service, kModify, kOI | kCI, again, changed), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(changed) << "no DACL gives everything already";
}

// ---- on the disk -------------------------------------------------------------------------

class RulesOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("access-rules-" + std::to_string(random()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string path(const std::string& name) const { return (root_ / name).string(); }

  // Whether this file system keeps the rules it is given (Wine's does not).
  bool keepsRules() {
    const std::string probe = path("probe");
    const Acl acl = ownerOnlyAcl(Sid::processUser(), {{Sid::fromText(kService), kRead}});
    SECURITY_DESCRIPTOR descriptor;
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&descriptor, TRUE, const_cast<ACL*>(acl.get()), FALSE);
    ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    HANDLE h = ::CreateFileW(fs::path(probe).wstring().c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    Rules rules;
    return rules.read(probe) == ERROR_SUCCESS && rules.isProtected() && entriesOf(rules.dacl()) == entriesOf(acl.get());
  }

  // Writes `name` as the file writer does: created or emptied, then narrowed when owner-only.
  void write(const std::string& name, bool ownerOnly) {
    int error = 0;
    OpenFile file = OpenFile::forWriting(path(name), OpenFile::Create::Truncate, ownerOnly, error);
    ASSERT_TRUE(file.isOpen()) << errorText(error);
    if (ownerOnly) {
      ASSERT_EQ(file.restrictToOwner(), 0);
    }
    ASSERT_EQ(file.writeAll("<Token>secret</Token>"), 0);
    ASSERT_EQ(file.close(), 0);
  }

  std::filesystem::path root_;
};

// Owner-only files, new and rewritten over a file everyone could read: nothing for Everyone, Users
// or Authenticated Users; where the file system keeps rules, exactly SYSTEM, the administrators
// and this process's account, protected.
TEST_F(RulesOnDisk, OwnerOnlyFilesGiveOthersNothing) {
  write("rewritten.xml", false);  // as an earlier version left it
  for (const char* name : {"new.xml", "rewritten.xml"}) {
    write(name, true);
    Rules rules;
    ASSERT_EQ(rules.read(path(name)), static_cast<DWORD>(ERROR_SUCCESS)) << name;
    std::vector<Sid> others;
    for (const std::string& group : {kEveryone, kUsers, kAuthenticated}) others.push_back(Sid::fromText(group));
    EXPECT_EQ(effectiveRights(rules.daclPresent(), rules.dacl(), others, Target::Self) &
                  (FILE_READ_DATA | FILE_WRITE_DATA),
              0u)
        << name;
  }
  if (!keepsRules()) GTEST_SKIP() << "this file system keeps no access rules (Wine): the rules themselves are not read back";
  const std::string me = Sid::processUser().text();
  for (const char* name : {"new.xml", "rewritten.xml"}) {
    Rules rules;
    ASSERT_EQ(rules.read(path(name)), static_cast<DWORD>(ERROR_SUCCESS)) << name;
    EXPECT_TRUE(rules.isProtected()) << name;
    EXPECT_EQ(entriesOf(rules.dacl()),
              (std::vector<std::string>{entry("A", 0, FILE_ALL_ACCESS, kSystem),
                                        entry("A", 0, FILE_ALL_ACCESS, kAdministrators),
                                        entry("A", 0, FILE_ALL_ACCESS, me)}))
        << name;
    bool ownerOnly = false;
    EXPECT_EQ(platform::isOwnerOnly(path(name), ownerOnly), 0);
    EXPECT_TRUE(ownerOnly) << name;
  }
  bool ownerOnly = true;
  write("plain.xml", false);
  EXPECT_EQ(platform::isOwnerOnly(path("plain.xml"), ownerOnly), 0);
  EXPECT_FALSE(ownerOnly) << "a file that takes its folder's rules";
}

// The entry /INSTALL adds to a folder for the service's account is there, inheritable, beside
// what was there; added twice, it is there once.
TEST_F(RulesOnDisk, AGrantOnAFolderIsReadBack) {
  if (!keepsRules()) GTEST_SKIP() << "this file system keeps no access rules (Wine)";
  const std::string folder = path("integracao");
  fs::create_directories(folder);
  Rules before;
  ASSERT_EQ(before.read(folder), static_cast<DWORD>(ERROR_SUCCESS));
  const std::vector<std::string> kept = entriesOf(before.dacl());
  const Sid service = Sid::fromText(kService);
  bool changed = false;
  ASSERT_EQ(grant(folder, service, kModify, kOI | kCI, changed), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(changed);
  ASSERT_EQ(grant(folder, service, kModify, kOI | kCI, changed), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(changed);
  Rules after;
  ASSERT_EQ(after.read(folder), static_cast<DWORD>(ERROR_SUCCESS));
  const std::vector<std::string> entries = entriesOf(after.dacl());
  EXPECT_EQ(std::count(entries.begin(), entries.end(), entry("A", kOI | kCI, kModify, kService)), 1)
      << ::testing::PrintToString(entries);
  for (const std::string& e : kept) EXPECT_NE(std::find(entries.begin(), entries.end(), e), entries.end()) << e;
  std::vector<Sid> account = virtualAccountGroups();
  account.push_back(service);
  EXPECT_TRUE(mayWorkIn(after.daclPresent(), after.dacl(), account, false));
}

}  // namespace
}  // namespace integrador::platform::access
