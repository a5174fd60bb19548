#include "platform/windows/access_rules.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>

#include "platform/windows/wide_text.h"

namespace integrador::platform::access {
namespace {

GENERIC_MAPPING fileMapping() {
  return GENERIC_MAPPING{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
}

ACCESS_MASK mapped(ACCESS_MASK mask) {
  GENERIC_MAPPING mapping = fileMapping();
  ::MapGenericMask(&mask, &mapping);
  return mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

// The allow and deny entries this code reads; the object and callback kinds name no file right
// an account of these rules could hold.
struct AceView {
  BYTE type = 0;
  BYTE flags = 0;
  ACCESS_MASK mask = 0;
  PSID sid = nullptr;
};

bool viewOf(const ACL* dacl, DWORD index, AceView& view) {
  void* raw = nullptr;
  if (!::GetAce(const_cast<ACL*>(dacl), index, &raw)) return false;
  const auto* header = static_cast<const ACE_HEADER*>(raw);
  if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) return false;
  const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);  // a denied entry has the same layout
  view.type = header->AceType;
  view.flags = header->AceFlags;
  view.mask = ace->Mask;
  view.sid = const_cast<DWORD*>(&ace->SidStart);
  return true;
}

bool holds(const std::vector<Sid>& sids, PSID sid) {
  for (const Sid& s : sids)
    if (::EqualSid(s.get(), sid)) return true;
  return false;
}

// A group of everyone or of many users: access given to it is access given to others.
bool isBroadGroup(PSID sid) {
  static const char* const kGroups[] = {"S-1-1-0", "S-1-5-32-545", "S-1-5-11", "S-1-5-32-546",
                                        "S-1-5-7", "S-1-5-4",      "S-1-5-2"};
  for (const char* text : kGroups)
    if (::EqualSid(Sid::fromText(text).get(), sid)) return true;
  // A domain's users (RID 513) and guests (514): S-1-5-21-<domain>-RID.
  const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  const SID_IDENTIFIER_AUTHORITY* authority = ::GetSidIdentifierAuthority(sid);
  const UCHAR count = *::GetSidSubAuthorityCount(sid);
  if (std::memcmp(authority, &nt, sizeof nt) != 0 || count < 2 || *::GetSidSubAuthority(sid, 0) != 21) return false;
  const DWORD rid = *::GetSidSubAuthority(sid, count - 1u);
  return rid == DOMAIN_GROUP_RID_USERS || rid == DOMAIN_GROUP_RID_GUESTS;
}

// Rights that let nobody read, change or remove a file: its attributes and rules read, waiting on it.
constexpr ACCESS_MASK kHarmless = READ_CONTROL | SYNCHRONIZE | FILE_READ_ATTRIBUTES | FILE_READ_EA;

}  // namespace

Sid Sid::fromText(const std::string& text) {
  PSID raw = nullptr;
  Sid sid;
  if (!::ConvertStringSidToSidW(wideFromUtf8(text).c_str(), &raw)) return sid;
  sid = copyOf(raw);
  ::LocalFree(raw);
  return sid;
}

Sid Sid::copyOf(PSID raw) {
  Sid sid;
  if (raw == nullptr || !::IsValidSid(raw)) return sid;
  const DWORD length = ::GetLengthSid(raw);
  sid.bytes_.assign(static_cast<const unsigned char*>(raw), static_cast<const unsigned char*>(raw) + length);
  return sid;
}

Sid Sid::processUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<DWORD> buffer((size + 3) / 4 + 1);
  Sid sid;
  if (::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size() * 4), &size))
    sid = copyOf(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  ::CloseHandle(token);
  return sid;
}

std::string Sid::text() const {
  wchar_t* raw = nullptr;
  if (empty() || !::ConvertSidToStringSidW(get(), &raw)) return {};
  std::string text = utf8FromWide(raw);
  ::LocalFree(raw);
  return text;
}

Sid localSystem() { return Sid::fromText("S-1-5-18"); }
Sid administrators() { return Sid::fromText("S-1-5-32-544"); }
Sid creatorOwner() { return Sid::fromText("S-1-3-0"); }

std::vector<Sid> virtualAccountGroups() {
  std::vector<Sid> groups;
  for (const char* text : {"S-1-1-0", "S-1-5-32-545", "S-1-5-11", "S-1-5-6", "S-1-2-0", "S-1-5-15", "S-1-5-80-0"})
    groups.push_back(Sid::fromText(text));
  return groups;
}

Acl ownerOnlyAcl(const Sid& owner, const std::vector<Entry>& others) {
  std::vector<Entry> entries = {{localSystem(), kFullControl}, {administrators(), kFullControl}, {owner, kFullControl}};
  entries.insert(entries.end(), others.begin(), others.end());
  std::vector<Entry> unique;
  for (const Entry& e : entries) {
    bool seen = e.sid.empty();
    for (const Entry& u : unique) seen = seen || u.sid == e.sid;
    if (!seen) unique.push_back(e);
  }
  size_t size = sizeof(ACL);
  for (const Entry& e : unique) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(e.sid.get());
  Acl acl(size);
  ::InitializeAcl(acl.get(), static_cast<DWORD>((size + 3) / 4 * 4), ACL_REVISION);
  for (const Entry& e : unique) ::AddAccessAllowedAce(acl.get(), ACL_REVISION, e.rights, e.sid.get());
  return acl;
}

namespace {

// A list of these entries, in this order: (sid, rights, inheritance flags).
struct Granted {
  Sid sid;
  ACCESS_MASK rights;
  BYTE flags;
};

Acl listOf(const std::vector<Granted>& entries) {
  size_t size = sizeof(ACL);
  for (const Granted& e : entries) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(e.sid.get());
  Acl acl(size);
  ::InitializeAcl(acl.get(), static_cast<DWORD>((size + 3) / 4 * 4), ACL_REVISION);
  for (const Granted& e : entries) ::AddAccessAllowedAceEx(acl.get(), ACL_REVISION, e.flags, e.rights, e.sid.get());
  return acl;
}

constexpr BYTE kBelow = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

}  // namespace

Acl programFolderAcl() {
  return listOf({{localSystem(), kFullControl, kBelow},
                 {administrators(), kFullControl, kBelow},
                 {Sid::fromText("S-1-5-32-545"), kReadExecute, kBelow}});
}

Acl dataFolderAcl(const Sid& service) {
  return listOf({{localSystem(), kFullControl, kBelow},
                 {administrators(), kFullControl, kBelow},
                 {service, kReadExecute, kBelow},
                 {service, kCreateEntries | kFolderFlush, 0},
                 {creatorOwner(), kModify, kBelow | INHERIT_ONLY_ACE}});
}

Acl logFolderAcl(const Sid& service) {
  return listOf({{localSystem(), kFullControl, kBelow}, {administrators(), kFullControl, kBelow}, {service, kModify, kBelow}});
}

Acl serviceFileAcl(const Sid& service, ACCESS_MASK rights) {
  return listOf({{localSystem(), kFullControl, 0}, {administrators(), kFullControl, 0}, {service, rights, 0}});
}

std::string protectedRulesText(const Sid& owner, const Acl& dacl) {
  SECURITY_DESCRIPTOR descriptor;
  if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorOwner(&descriptor, owner.get(), FALSE) ||
      !::SetSecurityDescriptorDacl(&descriptor, TRUE, const_cast<ACL*>(dacl.get()), FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return {};
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          &descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr))
    return {};
  std::string result = utf8FromWide(text);
  ::LocalFree(text);
  return result;
}

bool isOwnerOnly(bool daclPresent, bool isProtected, const ACL* dacl) {
  if (!daclPresent || dacl == nullptr || !isProtected) return false;  // no DACL: everyone may do anything
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    AceView ace;
    if (!viewOf(dacl, i, ace) || ace.type != ACCESS_ALLOWED_ACE_TYPE || (ace.flags & INHERIT_ONLY_ACE)) continue;
    if ((mapped(ace.mask) & ~kHarmless) != 0 && isBroadGroup(ace.sid)) return false;
  }
  return true;
}

ACCESS_MASK effectiveRights(bool daclPresent, const ACL* dacl, const std::vector<Sid>& sids, Target target) {
  if (!daclPresent || dacl == nullptr) return FILE_ALL_ACCESS;
  ACCESS_MASK granted = 0;
  ACCESS_MASK denied = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    AceView ace;
    if (!viewOf(dacl, i, ace)) continue;
    const bool applies = target == Target::Self        ? !(ace.flags & INHERIT_ONLY_ACE)
                         : target == Target::NewFile ? (ace.flags & OBJECT_INHERIT_ACE) != 0
                                                     : (ace.flags & CONTAINER_INHERIT_ACE) != 0;
    if (!applies || !holds(sids, ace.sid)) continue;
    const ACCESS_MASK rights = mapped(ace.mask);
    if (ace.type == ACCESS_ALLOWED_ACE_TYPE) granted |= rights & ~denied;
    else denied |= rights & ~granted;
  }
  return granted;
}

bool mayWorkIn(bool daclPresent, const ACL* dacl, const std::vector<Sid>& sids, bool ownEntriesOnly) {
  std::vector<Sid> creator = sids;
  creator.push_back(creatorOwner());
  const auto all = [](ACCESS_MASK have, ACCESS_MASK want) { return (have & want) == want; };
  constexpr ACCESS_MASK kEnter = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
  constexpr ACCESS_MASK kRewrite = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA;
  const ACCESS_MASK self = effectiveRights(daclPresent, dacl, sids, Target::Self);
  if (!all(self, kEnter) || !all(effectiveRights(daclPresent, dacl, creator, Target::NewFile), kRewrite | DELETE) ||
      !all(effectiveRights(daclPresent, dacl, creator, Target::NewFolder), kEnter | DELETE))
    return false;
  if (ownEntriesOnly) return true;
  const ACCESS_MASK others = effectiveRights(daclPresent, dacl, sids, Target::NewFile);
  return all(others, kRewrite) && ((others & DELETE) != 0 || (self & FILE_DELETE_CHILD) != 0);
}

bool mayChange(const Sid& owner, bool daclPresent, const ACL* dacl, const std::vector<Sid>& sids) {
  for (const Sid& s : sids)
    if (!owner.empty() && s == owner) return true;
  constexpr ACCESS_MASK kChange = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER;
  return (effectiveRights(daclPresent, dacl, sids, Target::Self) & kChange) != 0;
}

DWORD withGrant(const ACL* dacl, const Sid& sid, ACCESS_MASK rights, DWORD inheritance, Acl& result, bool& changed) {
  changed = false;
  if (dacl == nullptr) return ERROR_SUCCESS;  // no DACL: everything is allowed already
  constexpr BYTE kInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE | INHERIT_ONLY_ACE;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    AceView ace;
    if (!viewOf(dacl, i, ace) || ace.type != ACCESS_ALLOWED_ACE_TYPE || (ace.flags & INHERITED_ACE)) continue;
    if ((ace.flags & kInheritance) == inheritance && (mapped(ace.mask) & rights) == rights &&
        ::EqualSid(ace.sid, sid.get())) {
      result = Acl(dacl->AclSize);
      std::memcpy(result.get(), dacl, dacl->AclSize);
      return ERROR_SUCCESS;
    }
  }
  EXPLICIT_ACCESSW entry{};
  entry.grfAccessPermissions = rights;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.grfInheritance = inheritance;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(sid.get());
  ACL* merged = nullptr;
  const DWORD error = ::SetEntriesInAclW(1, &entry, const_cast<ACL*>(dacl), &merged);
  if (error != ERROR_SUCCESS) return error;
  result = Acl(merged->AclSize);
  std::memcpy(result.get(), merged, merged->AclSize);
  ::LocalFree(merged);
  changed = true;
  return ERROR_SUCCESS;
}

DWORD grant(const std::string& path, const Sid& sid, ACCESS_MASK rights, DWORD inheritance, bool& changed) {
  changed = false;
  Rules rules;
  if (const DWORD error = rules.read(path); error != ERROR_SUCCESS) return error;
  if (!rules.daclPresent()) return ERROR_SUCCESS;
  Acl acl;
  if (const DWORD error = withGrant(rules.dacl(), sid, rights, inheritance, acl, changed);
      error != ERROR_SUCCESS || !changed)
    return error;
  std::wstring wide = widePath(path);
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION | (rules.isProtected() ? PROTECTED_DACL_SECURITY_INFORMATION : 0);
  return ::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, what, nullptr, nullptr, acl.get(), nullptr);
}

DWORD grantHere(const std::string& path, const Sid& sid, ACCESS_MASK rights, DWORD inheritance, bool& changed) {
  changed = false;
  HANDLE file = ::CreateFileW(widePath(path).c_str(), READ_CONTROL | WRITE_DAC,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  DWORD error = ERROR_SUCCESS;
  FILE_BASIC_INFO basic{};
  Rules rules;
  Acl acl;
  if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) error = ::GetLastError();
  else if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) error = ERROR_CANT_ACCESS_FILE;
  else if ((error = rules.read(file)) == ERROR_SUCCESS && rules.daclPresent() &&
           (error = withGrant(rules.dacl(), sid, rights, inheritance, acl, changed)) == ERROR_SUCCESS && changed) {
    // Straight to the file system, which spreads nothing to what is below.
    SECURITY_DESCRIPTOR descriptor;
    const SECURITY_DESCRIPTOR_CONTROL flag = rules.isProtected() ? SE_DACL_PROTECTED : 0;
    if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor, TRUE, acl.get(), FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, flag) ||
        !::SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, &descriptor))
      error = ::GetLastError();
  }
  ::CloseHandle(file);
  return error;
}

DWORD setProtected(HANDLE file, const Acl& dacl) {
  SECURITY_DESCRIPTOR descriptor;
  if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor, TRUE, const_cast<ACL*>(dacl.get()), FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return ::GetLastError();
  // Straight to the file system: the library's SetSecurityInfo would first merge in what the
  // folder passes down (Wine does so even for a protected list).
  return ::SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, &descriptor)
             ? ERROR_SUCCESS
             : ::GetLastError();
}

DWORD replaceProtected(const std::string& path, const Acl& dacl, const Sid& owner) {
  HANDLE file = ::CreateFileW(widePath(path).c_str(), READ_CONTROL | WRITE_DAC | (owner.empty() ? 0 : WRITE_OWNER),
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  DWORD error = setProtected(file, dacl);
  if (error == ERROR_SUCCESS && !owner.empty()) {
    SECURITY_DESCRIPTOR descriptor;
    if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorOwner(&descriptor, owner.get(), FALSE) ||
        !::SetKernelObjectSecurity(file, OWNER_SECURITY_INFORMATION, &descriptor))
      error = ::GetLastError();
  }
  ::CloseHandle(file);
  return error;
}

DWORD inheritFolderRules(HANDLE file) {
  // The folder's part is worked out by the library from the file's name: no handle-based call
  // merges it in.
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
  if (length == 0 || length >= path.size()) return ::GetLastError();
  path.resize(length);
  Acl none(sizeof(ACL));
  if (!::InitializeAcl(none.get(), sizeof(ACL), ACL_REVISION)) return ::GetLastError();
  return ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 none.get(), nullptr);
}

DWORD replaceFolderRules(const std::string& path, const Acl& dacl, const Sid& owner) {
  std::wstring wide = widePath(path);
  return ::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                     PROTECTED_DACL_SECURITY_INFORMATION,
                                 owner.get(), nullptr, const_cast<ACL*>(dacl.get()), nullptr);
}

Sid ownerOf(const std::string& path) {
  std::wstring wide = widePath(path);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
    return {};
  Sid sid = Sid::copyOf(owner);
  ::LocalFree(descriptor);
  return sid;
}

Rules::~Rules() { release(); }

DWORD Rules::take(DWORD error) {
  present_ = protected_ = false;
  dacl_ = nullptr;
  if (error != ERROR_SUCCESS) return error;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  ACL* dacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted) ||
      !::GetSecurityDescriptorControl(descriptor_, &control, &revision))
    return ::GetLastError();
  present_ = present != FALSE;
  dacl_ = dacl;
  protected_ = (control & SE_DACL_PROTECTED) != 0;
  return ERROR_SUCCESS;
}

void Rules::release() {
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  descriptor_ = nullptr;
}

DWORD Rules::read(const std::string& path) {
  release();
  std::wstring wide = widePath(path);
  return take(::GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      nullptr, nullptr, &descriptor_));
}

DWORD Rules::read(HANDLE file) {
  release();
  return take(::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                                &descriptor_));
}

}  // namespace integrador::platform::access
