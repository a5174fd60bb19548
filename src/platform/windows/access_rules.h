// Access rules of files and folders (their discretionary access control lists), for the Windows
// implementation alone: the owner-only rules of a file that holds a token or passwords, the
// entries /INSTALL adds for the service's account, and what an account may do in a folder judged
// from the folder's rules alone (the service's account is not the caller's, so there is no token
// to ask the system with).
//
// Every list built here is in canonical order, SYSTEM first. Nothing here throws but
// std::bad_alloc; failures are Windows error codes (ERROR_SUCCESS: none).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace integrador::platform::access {

// A security identifier in storage of its own; empty when it could not be made.
class Sid {
 public:
  Sid() = default;
  // From its text ("S-1-5-18"); empty when malformed.
  static Sid fromText(const std::string& text);
  // The user of this process's token (the service's virtual account when the service runs).
  static Sid processUser();
  static Sid copyOf(PSID sid);

  bool empty() const { return bytes_.empty(); }
  PSID get() const { return empty() ? nullptr : const_cast<unsigned char*>(bytes_.data()); }
  std::string text() const;
  bool operator==(const Sid& other) const { return bytes_ == other.bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// The well-known identities these rules name.
Sid localSystem();      // S-1-5-18
Sid administrators();   // S-1-5-32-544
Sid creatorOwner();     // S-1-3-0: in an inherited entry, whoever creates the file or folder
// The groups in every virtual service account's token besides its own SID: Everyone, Users,
// Authenticated Users, SERVICE, LOCAL, This Organization and NT SERVICE\ALL SERVICES.
std::vector<Sid> virtualAccountGroups();

// An access control list in storage of its own (DWORD-aligned, as the system wants it).
class Acl {
 public:
  Acl() = default;
  explicit Acl(size_t octets) : words_((octets + 3) / 4) {}
  ACL* get() { return words_.empty() ? nullptr : reinterpret_cast<ACL*>(words_.data()); }
  const ACL* get() const { return words_.empty() ? nullptr : reinterpret_cast<const ACL*>(words_.data()); }

 private:
  std::vector<DWORD> words_;
};

struct Entry {
  Sid sid;
  ACCESS_MASK rights = 0;
};

// The rights of a file that its owner alone may use: full control for SYSTEM, the
// administrators and `owner` (each once, in that order), then each of `others` with its rights;
// nothing inherited is meant to join them (set it protected).
Acl ownerOnlyAcl(const Sid& owner, const std::vector<Entry>& others = {});

// The rules /INSTALL gives what it owns, each a list meant to be protected (nothing inherited from
// above) and owned by the administrators, SYSTEM and the administrators first with full control
// (and below, for a folder):
// - the program's folder: the users, the service's account among them, read and run (and below);
Acl programFolderAcl();
// - the service's data folder: its account reads (and below), creates files and folders in it,
//   and may rewrite and remove what it creates (CREATOR OWNER: modify);
Acl dataFolderAcl(const Sid& service);
// - its Log\ folder: its account modifies (and below);
Acl logFolderAcl(const Sid& service);
// - a file of the service's: its account has `rights` (read for a file of passwords, modify for one
//   it rewrites), nobody else anything; no entry for the person who ran /INSTALL.
Acl serviceFileAcl(const Sid& service, ACCESS_MASK rights);

// Whether rules with this DACL are owner-only: present and protected (nothing inherited from the
// folder, now or later), and giving nothing beyond reading the attributes and the rules
// themselves to a group of everyone or of many users (Everyone, Users, Authenticated Users,
// Guests, anonymous, interactive and network logons, the domain's users and guests).
bool isOwnerOnly(bool daclPresent, bool isProtected, const ACL* dacl);

// Which object an entry of a folder's list is judged for: the folder itself, or a file or a
// folder created in it afterwards (which inherits the entries marked for it).
enum class Target { Self, NewFile, NewFolder };

// The rights the list `dacl` gives an account holding `sids` over `target`, read as the system
// reads it: entries in order, a denial taking the rights not granted yet, generic rights mapped
// to the file ones. Without a DACL every right is given. CREATOR OWNER in `sids` stands for the
// creator of the new file or folder.
ACCESS_MASK effectiveRights(bool daclPresent, const ACL* dacl, const std::vector<Sid>& sids, Target target);

// Whether an account holding `sids` may work in a folder with the list `dacl`: create files and
// folders there, and read, rewrite and remove those it creates (CREATOR OWNER counts for it), and,
// unless `ownEntriesOnly`, read, rewrite and remove the files others put there.
bool mayWorkIn(bool daclPresent, const ACL* dacl, const std::vector<Sid>& sids, bool ownEntriesOnly);

// Whether an account holding `sids` could have written a file with this `owner` and list: it owns
// it, or may change its content or its rules (an owner may always change the rules).
bool mayChange(const Sid& owner, bool daclPresent, const ACL* dacl, const std::vector<Sid>& sids);

// `dacl` with an entry allowing `sid` the `rights`, inherited as `inheritance` says
// (OBJECT_INHERIT_ACE, CONTAINER_INHERIT_ACE, INHERIT_ONLY_ACE); `changed` false, and the list
// copied as it is, when an entry of its own of that kind already allows them.
DWORD withGrant(const ACL* dacl, const Sid& sid, ACCESS_MASK rights, DWORD inheritance, Acl& result, bool& changed);

// Adds that entry to the rules of `path` (a file or a folder, links followed: the paths are the
// operator's), keeping the others and whether they are protected; what is below a folder takes
// the inherited part as the system spreads it. `changed` false when the entry was there already.
DWORD grant(const std::string& path, const Sid& sid, ACCESS_MASK rights, DWORD inheritance, bool& changed);

// The same entry on `path` itself alone (never through a link: a link is refused with
// ERROR_CANT_ACCESS_FILE): what is below keeps its rules; what is made in it later inherits the
// entry as marked.
DWORD grantHere(const std::string& path, const Sid& sid, ACCESS_MASK rights, DWORD inheritance, bool& changed);

// Replaces the rules of the open `file` (opened with WRITE_DAC) with `dacl`, protected.
DWORD setProtected(HANDLE file, const Acl& dacl);
// The same for the file at `path` (links followed); with an `owner`, the file's owner becomes it.
DWORD replaceProtected(const std::string& path, const Acl& dacl, const Sid& owner = Sid());
// Gives the folder at `path` the owner and protected `dacl`, and what is below it the entries
// the list passes down (each keeps its own entries), as the system spreads them. Only for a folder
// checked to hold no link or junction: the spreading is the system's.
DWORD replaceFolderRules(const std::string& path, const Acl& dacl, const Sid& owner);

// The text form (SDDL) of a security descriptor with this owner and protected DACL, as the system
// writes it ("O:BAD:P(A;OICI;FA;;;SY)..."): what icacls and Get-Acl show of such rules.
std::string protectedRulesText(const Sid& owner, const Acl& dacl);

// Gives the open `file` the rules its folder passes down and no other (its own entries dropped,
// protection lifted), as a file created there without rules of its own would have. Its owner may.
DWORD inheritFolderRules(HANDLE file);

// The owner of `path` (links followed); empty when it cannot be read.
Sid ownerOf(const std::string& path);

// The rules of `path` (links followed), for the judgements above.
class Rules {
 public:
  // ERROR_SUCCESS, or why they could not be read (what was read before is dropped).
  DWORD read(const std::string& path);
  // Those of an open file.
  DWORD read(HANDLE file);
  bool daclPresent() const { return present_; }
  bool isProtected() const { return protected_; }
  const ACL* dacl() const { return dacl_; }

  Rules() = default;
  Rules(const Rules&) = delete;
  Rules& operator=(const Rules&) = delete;
  ~Rules();

 private:
  DWORD take(DWORD error);
  void release();
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  const ACL* dacl_ = nullptr;
  bool present_ = false;
  bool protected_ = false;
};

// The file rights named as icacls names them: (F) full control, (M) modify, (RX) read and execute.
constexpr ACCESS_MASK kFullControl = FILE_ALL_ACCESS;
constexpr ACCESS_MASK kModify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
constexpr ACCESS_MASK kReadExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
constexpr ACCESS_MASK kRead = FILE_GENERIC_READ;
// Creating files and folders in a folder (and seeing it), not touching what others put there.
constexpr ACCESS_MASK kCreateEntries =
    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL |
    SYNCHRONIZE;
// What flushing a folder's names takes: a handle with GENERIC_WRITE, which on a folder is making
// files and folders in it and writing its own attributes and extended attributes.
constexpr ACCESS_MASK kFolderFlush = FILE_GENERIC_WRITE;

}  // namespace integrador::platform::access
