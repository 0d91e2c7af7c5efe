#include "platform/HomeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string HomeVariable()
{
    const char* home = std::getenv("HOME");
    return home ? std::string(home) : std::string();
}

// The user database's home folder for the real user id; empty without an entry.
std::string DatabaseHome()
{
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    for (;;) {
        passwd entry {};
        passwd* found = nullptr;
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found || !found->pw_dir)
            return std::string();
        return found->pw_dir;
    }
}

// Why a HOME that is set cannot be the home folder, or "" when it can: the user's files go
// nowhere but into a folder that is there, named the same wherever we were started.
std::string HomeVariableProblem(const std::string& Home)
{
    const std::string named = "the home folder \"" + Home + "\" ";
    if (Home.front() != '/')
        return named + "is not an absolute path";
    struct stat st {};
    if (::stat(Home.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return named + "does not exist";
        return named + "cannot be reached: " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode))
        return named + "is not a folder";
    return std::string();
}

}  // namespace

std::string UserHomeFolder()
{
    const std::string home = HomeVariable();
    return home.empty() ? DatabaseHome() : home;
}

std::string SettleHomeFolder()
{
    if (const std::string given = HomeVariable(); !given.empty())
        return HomeVariableProblem(given);
    const std::string home = DatabaseHome();
    if (home.empty())
        return "no home folder: HOME is " +
               std::string(std::getenv("HOME") ? "empty" : "not set") +
               " and the user database has none for user id " + std::to_string(getuid());
    setenv("HOME", home.c_str(), 1);
    return std::string();
}
