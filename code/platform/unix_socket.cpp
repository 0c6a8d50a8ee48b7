#include "platform/unix_socket.h"

#include "platform/unique_fd.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace bh {

bool CanConnectUnixSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    // Non-blocking: a listener with a full backlog refuses at once instead of holding us.
    TUniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    return socket &&
           ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

} // namespace bh
