#pragma once
// Local (AF_UNIX) stream sockets of other programs.

#include <string>

namespace bh {

// True when a connection to the socket at `path` is accepted now; the
// connection is closed again at once, nothing is sent.
bool CanConnectUnixSocket(const std::string& path);

} // namespace bh
