#include "platform/library_sockets.h"

namespace integrador::platform {

// Windows lists no process's sockets: nothing is kept, nothing is cut (library_sockets.h).
LibrarySockets::~LibrarySockets() { closeAll(); }
void LibrarySockets::markBefore() { before_.clear(); }
void LibrarySockets::take() { kept_.clear(); }
void LibrarySockets::shutdownAll() noexcept {}
void LibrarySockets::closeAll() noexcept { kept_.clear(); }

}  // namespace integrador::platform
