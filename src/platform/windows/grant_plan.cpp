#include "platform/windows/grant_plan.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace integrador::platform {
namespace {

std::wstring upper(std::wstring text) {
  if (!text.empty()) ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

bool sameText(const std::string& a, const std::string& b) { return upper(wideFromUtf8(a)) == upper(wideFromUtf8(b)); }

// A drive's root ("C:/") or a share's ("//server/share"): an entry there would spread to a whole disk.
bool isRoot(const std::string& folder) {
  if (folder.size() <= 3 && folder.size() >= 2 && folder[1] == ':') return true;
  if (folder.rfind("//", 0) != 0) return false;
  const size_t server = folder.find('/', 2);
  return server == std::string::npos || folder.find('/', server + 1) == std::string::npos;
}

// A path as Windows writes it, for the operator.
std::string shown(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace

bool folderWithin(const std::string& inner, const std::string& outer) {
  const std::wstring in = upper(wideFromUtf8(inner));
  std::wstring out = upper(wideFromUtf8(outer));
  if (in == out) return true;
  if (out.empty() || out.back() != L'/') out += L'/';
  return in.compare(0, out.size(), out) == 0;
}

GrantPlan planGrant(const FolderFacts& folder, const std::string& program, const std::string& dir,
                    const std::string& computerAccount) {
  const std::string name = shown(folder.configured);
  const std::string target = shown(folder.resolved);
  if (folder.isLink)
    return {GrantKind::Skip, name + " is a link or junction to " + target +
                                 ": no access is given through it; configure " + target +
                                 " itself, or give the service's account modify there by hand (icacls)"};
  if (folder.resolved.rfind("//", 0) == 0)
    return {GrantKind::Skip, name + " is on another computer's share: the service reaches it as this computer's account " +
                                 computerAccount + ", which an entry here cannot give anything; give " +
                                 computerAccount + " modify on the share and on the folder, on that computer"};
  if (isRoot(folder.resolved))
    return {GrantKind::Skip, name + " is a whole disk: give the service's account modify on it by hand (icacls) if it must"};
  if (sameText(folder.resolved, dir)) return {GrantKind::Skip, ""};  // the service folder: its own already
  if (folderWithin(program, folder.resolved))
    return {GrantKind::Skip, name + " holds the program: the service may not change it; name a folder of its own"};
  if (!folder.linkBelow.empty())
    return {GrantKind::GiveHereOnly,
            name + " holds a link or junction (" + shown(folder.linkBelow) +
                ", maybe more): modify given on the folder and on what is made in it from now on, not through "
                "the links nor on what was there already; give it by hand (icacls ... /T /L) where it must"};
  return {};
}

}  // namespace integrador::platform
