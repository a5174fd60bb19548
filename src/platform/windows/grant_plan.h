// What /INSTALL does with a configured folder before it gives the service's account modify on it,
// decided on the folder as it resolves (links and junctions followed to their end), never on its
// text alone. Nothing here touches the disk: the caller reads the facts, so the decision is
// tested on its own.
#pragma once

#include <string>

namespace integrador::platform {

struct FolderFacts {
  std::string configured;  // as configured, in normalFolder's spelling
  std::string resolved;    // where it leads, in normalFolder's spelling ("//server/share/..." for a share)
  bool isLink = false;     // the configured folder itself is a symbolic link or a junction
  std::string linkBelow;   // a link or junction found below it (the first), empty when none
};

enum class GrantKind {
  Give,          // modify, on it and below
  GiveHereOnly,  // modify on it and on what is made in it from now on, nothing already below
  Skip,          // nothing: the warning says why and what to do
};

struct GrantPlan {
  GrantKind kind = GrantKind::Give;
  std::string warning;  // empty for a plain Give
};

// Whether the folder `inner` is `outer` or lies below it (both as normalFolder spells them; case
// as Windows ignores it).
bool folderWithin(const std::string& inner, const std::string& outer);

// `program` and `dir` are the program's folder and the service's folder, resolved likewise;
// `computerAccount` is how another computer knows this one ("DOMAIN\NAME$").
GrantPlan planGrant(const FolderFacts& folder, const std::string& program, const std::string& dir,
                    const std::string& computerAccount);

}  // namespace integrador::platform
