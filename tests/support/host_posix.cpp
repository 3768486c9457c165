// The calls of support/host.h on POSIX systems, Linux and node alike; what
// each host can do is in host_linux.cpp and host_web.cpp.
#include "support/host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

bool LimitAddressSpace(size_t headroom) {
    if (NoAddressSpaceCap() != nullptr) {
        return false;
    }
    long pages = 0;
    std::ifstream statm("/proc/self/statm");
    if (!(statm >> pages)) {
        return false;
    }
    rlimit limit;
    // The first number in statm is the mapped size in pages: 1000 pages of 4096 bytes give a cap
    // of 4096000 plus headroom. The hard limit drops too, so an unprivileged process cannot raise
    // it again.
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

bool SigtermIsCaught() {
    struct sigaction handler;
    // A null new action only asks, leaving the handler in place.
    if (sigaction(SIGTERM, nullptr, &handler) != 0) {
        ADD_FAILURE() << "sigaction: " << strerror(errno);
        return false;
    }
    // An ignored signal counts as caught too.
    return handler.sa_handler != SIG_DFL;
}

bool RunningAsRoot() {
    return geteuid() == 0;
}

void BecomeNobody(const std::string& reachable) {
    const uid_t nobody = uid_t(kNobody);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
        printf("cannot become nobody: %s\n", strerror(errno));
        exit(2);
    }
    if (!reachable.empty() && access(reachable.c_str(), R_OK) != 0) {
        printf("nobody cannot reach %s: %s\n", reachable.c_str(), strerror(errno));
        exit(2);
    }
}

bool MakeFifo(const std::string& path) {
    return mkfifo(path.c_str(), 0600) == 0;
}

void IgnoreBrokenPipes() {
    (void)signal(SIGPIPE, SIG_IGN);
}

uint32_t FileMode(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        ADD_FAILURE() << "cannot stat " << path << ": " << strerror(errno);
    }
    // Drops the file type bits: 0100644 becomes 0644. After a failed stat the zeroed structure
    // gives 0.
    return uint32_t(status.st_mode & 07777);
}

FileOwner OwnerOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return {};
    }
    return {int64_t(status.st_uid), int64_t(status.st_gid)};
}

bool GiveToNobody(const std::string& path) {
    return chown(path.c_str(), uid_t(kNobody), gid_t(kNobody)) == 0;
}

uint32_t SetUmask(uint32_t mask) {
    return uint32_t(umask(mode_t(mask)));
}

void LimitFileSize(uint64_t bytes) {
    (void)signal(SIGXFSZ, SIG_IGN);
    // Lowers soft and hard limit alike, for the rest of the process's life.
    rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        printf("cannot limit the file size: %s\n", strerror(errno));
        exit(2);
    }
}

bool MakeCharacterDevice(const std::string& path, uint32_t major, uint32_t minor) {
    // The umask still applies: under 022 the node gets mode 0644.
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

void AppendStdoutTo(const std::string& path) {
    // The file must exist already, as nothing here creates it.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    // Text buffered so far is flushed before the descriptor is replaced; otherwise it would land
    // in the file. _exit then ends a failed call without flushing or running exit handlers.
    if (fd < 0 || fflush(stdout) != 0 || dup2(fd, STDOUT_FILENO) < 0) {
        _exit(2);
    }
}
