// The cause of a failed X connection: its socket connected as the X library does it (the local
// socket in the abstract namespace and in /tmp/.X11-unix, or TCP port 6000 + N on a host),
// without blocking, then the whole connection made by the X library's own transport (libxcb,
// loaded as SDL loads the X libraries), which also sends the authorisation.
#include "desktop/x_connection.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace copperstar {

namespace {

constexpr int connectTimeoutMs = 3000;

// 0 when a socket connects to the address within the time allowed, otherwise its errno.
int connectWithin(int family, const sockaddr* address, socklen_t length) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return errno;
    int error = 0;
    if (connect(fd, address, length) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = poll(&p, 1, connectTimeoutMs);
            socklen_t size = sizeof error;
            if (ready == 0)
                error = ETIMEDOUT;
            else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
        }
    }
    close(fd);
    return error;
}

struct SocketCheck {
    bool tried = false;
    int error = 0;         // errno of the connect, 0 when it connected
    int resolverError = 0; // the host's name not resolved: getaddrinfo's error
    std::string where;
};

SocketCheck checkLocal(const std::string& path, bool abstractToo) {
    SocketCheck check{true, 0, 0, path};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        check.error = ENAMETOOLONG;
        return check;
    }
    if (abstractToo) { // Linux: the X server listens in the abstract namespace as well
        std::memcpy(address.sun_path + 1, path.c_str(), path.size());
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        if (connectWithin(AF_UNIX, reinterpret_cast<sockaddr*>(&address), length) == 0)
            return check;
        std::memset(address.sun_path, 0, sizeof address.sun_path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    check.error = connectWithin(AF_UNIX, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return check;
}

SocketCheck checkTcp(const std::string& host, int number) {
    SocketCheck check{true, 0, 0, host + " port " + std::to_string(6000 + number)};
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int looked =
        getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found);
    if (looked != 0) {
        check.where = host;
        check.resolverError = looked;
        return check;
    }
    check.error = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        check.error = connectWithin(a->ai_family, a->ai_addr, a->ai_addrlen);
        if (check.error == 0)
            break;
    }
    freeaddrinfo(found);
    return check;
}

// The socket the display name means, connected: [unix:]:N and :N are the local socket of N,
// a name starting with '/' is a socket path, host:N is TCP. Not tried for a name it cannot
// read (the X library's transport says what is wrong with it).
SocketCheck checkSocket(const std::string& name) {
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos)
        return {};
    const std::string host = name.substr(0, colon);
    if (!host.empty() && host[0] == '/')
        return checkLocal(host, false);
    const std::string rest = name.substr(colon + 1);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 5 || (digits < rest.size() && rest[digits] != '.') ||
        host.find('/') != std::string::npos || host.ends_with(":"))
        return {};
    const int number = std::stoi(rest.substr(0, digits));
    if (host.empty() || host == "unix")
        return checkLocal("/tmp/.X11-unix/X" + std::to_string(number), true);
    return checkTcp(host, number);
}

// What the X library's transport says of the whole connection: 0 when it opens, otherwise
// its error (libxcb's XCB_CONN_ERROR and the rest); -1 where libxcb cannot be loaded.
int transportError(const char* name) {
    void* xcb = SDL_LoadObject("libxcb.so.1");
    if (xcb == nullptr)
        return -1;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connectDisplay = reinterpret_cast<Connect>(SDL_LoadFunction(xcb, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(SDL_LoadFunction(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(SDL_LoadFunction(xcb, "xcb_disconnect"));
    int error = -1;
    if (connectDisplay != nullptr && hasError != nullptr && disconnect != nullptr) {
        // The transport says what it refused on standard error, as SDL's attempt just had
        // it said: not twice.
        int screen = 0;
        std::fflush(stderr);
        const int kept = dup(STDERR_FILENO);
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (kept >= 0 && quiet >= 0)
            dup2(quiet, STDERR_FILENO);
        void* connection = connectDisplay(name, &screen);
        if (kept >= 0 && quiet >= 0)
            dup2(kept, STDERR_FILENO);
        if (quiet >= 0)
            close(quiet);
        if (kept >= 0)
            close(kept);
        error = hasError(connection);
        disconnect(connection); // also for a connection in error, as libxcb asks
    }
    SDL_UnloadObject(xcb);
    return error;
}

const char* transportText(int error) {
    switch (error) {
    case 1:
        return "the X server refused the connection or closed it: an authorisation it does "
               "not accept, or no room for another client";
    case 2:
        return "the X server lacks an extension the connection needs";
    case 3:
        return "there was not enough memory for the connection";
    case 4:
        return "a request exceeded the X server's length";
    case 5:
        return "the display's name cannot be read";
    case 6:
        return "the X server has no such screen";
    default:
        return "the X library's transport failed";
    }
}

} // namespace

XConnectionCause whyNoXConnection(const char* displayName) {
    const std::string name = displayName != nullptr ? displayName : "";
    XConnectionCause cause;
    const SocketCheck socketCheck = checkSocket(name);
    if (socketCheck.tried && socketCheck.resolverError != 0) {
        cause.text =
            "looking up " + socketCheck.where + ": " + gai_strerror(socketCheck.resolverError);
        cause.passing = socketCheck.resolverError == EAI_AGAIN;
        return cause;
    }
    if (socketCheck.tried && socketCheck.error != 0) {
        cause.text = "connecting to " + socketCheck.where + ": " + std::strerror(socketCheck.error);
        // A full queue of connections waiting to be accepted empties again.
        cause.passing = socketCheck.error == EAGAIN;
        return cause;
    }
    const int error = transportError(name.c_str());
    if (error == 0) {
        cause.text = "the display answers now";
        cause.passing = true;
    } else if (error > 0) {
        cause.text = transportText(error);
    } else {
        cause.text = "no reason given";
    }
    return cause;
}

} // namespace copperstar
