// SPDX-License-Identifier: MIT
#include "tests/powercut/cut.h"

#include "tests/powercut/log_format.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace powercut {

namespace fs = std::filesystem;

namespace {

struct FileAccount {
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t syncedSize = 0;
    uint32_t flags = 0;
    // Sector offset -> its bytes on the disk (shorter than a sector where
    // the file ended), for every sector written since the last sync.
    std::map<uint64_t, std::string> before;
};

struct NameChange {
    bool created = false;
    std::string path;
    std::string kept; // a removed file's contents, linked beside the log
    uint32_t file = 0;
    std::string folder; // canonical
};

std::string folderOf(const std::string &path)
{
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::path(path).parent_path(), ec);
    return ec ? fs::path(path).parent_path().string() : folder.string();
}

std::string canonical(const std::string &path)
{
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::path(path), ec);
    return ec ? path : p.string();
}

bool sameFile(const std::string &path, const FileAccount &f)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && uint64_t(st.st_dev) == f.device && uint64_t(st.st_ino) == f.inode;
}

bool writeAt(int fd, const char *data, size_t size, uint64_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// One process's log: the account of its files and its pending name changes.
struct Account {
    std::map<uint32_t, FileAccount> files;
    std::vector<NameChange> pending; // in the order they happened
    std::vector<std::string> keptLinks;
};

bool readLog(const std::string &path, Account &account, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string bytes = all.str();
    size_t at = 0;
    // A record cut short at the end is one the process did not finish
    // writing when it was killed: the change it describes never happened.
    while (at + sizeof(PowercutRecord) <= bytes.size()) {
        PowercutRecord r;
        std::memcpy(&r, bytes.data() + at, sizeof r);
        if (at + sizeof r + r.length > bytes.size())
            break;
        const std::string payload = bytes.substr(at + sizeof r, r.length);
        at += sizeof r + r.length;
        switch (r.kind) {
        case kPowercutOpen: {
            FileAccount &f = account.files[r.file];
            f.path = payload;
            f.device = r.offset;
            f.inode = r.inode;
            f.syncedSize = r.size;
            f.flags = r.flags;
            break;
        }
        case kPowercutBefore:
            account.files[r.file].before.emplace(r.offset, payload);
            break;
        case kPowercutSync: {
            FileAccount &f = account.files[r.file];
            f.before.clear();
            f.syncedSize = r.size;
            break;
        }
        case kPowercutCreate:
            account.pending.push_back({true, payload, {}, r.file, folderOf(payload)});
            break;
        case kPowercutDelete: {
            const size_t nul = payload.find('\0');
            NameChange change{false, payload.substr(0, nul), {}, r.file, {}};
            if (nul != std::string::npos)
                change.kept = payload.substr(nul + 1);
            change.folder = folderOf(change.path);
            if (!change.kept.empty())
                account.keptLinks.push_back(change.kept);
            account.pending.push_back(std::move(change));
            break;
        }
        case kPowercutDirSync: {
            const std::string folder = canonical(payload);
            std::erase_if(account.pending, [&](const NameChange &c) { return c.folder == folder; });
            break;
        }
        default:
            error = "unknown record " + std::to_string(r.kind) + " in " + path;
            return false;
        }
    }
    return true;
}

void undoName(const NameChange &change, const Account &account, CutReport &report)
{
    if (change.created) {
        const auto f = account.files.find(change.file);
        if (f != account.files.end() && sameFile(change.path, f->second) && ::unlink(change.path.c_str()) == 0)
            ++report.namesUndone;
        return;
    }
    // A removal that had not happened yet when the process died leaves the
    // file in its place.
    if (!change.kept.empty() && ::access(change.path.c_str(), F_OK) != 0 &&
        ::link(change.kept.c_str(), change.path.c_str()) == 0)
        ++report.namesUndone;
}

bool cutData(const FileAccount &f, Cut cut, double lossRate, std::mt19937_64 &random, CutReport &report,
             std::string &error)
{
    if (!sameFile(f.path, f)) // its name is gone, and its data with it
        return true;
    const int fd = ::open(f.path.c_str(), O_WRONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        error = "cannot open " + f.path + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    uint64_t size = f.syncedSize;
    if (cut == Cut::Partial && unit(random) < 0.5)
        size = uint64_t(st.st_size); // the size was written, whatever its data
    bool ok = true;
    const std::string zeros(kPowercutSector, '\0');
    for (const auto &[offset, old] : f.before) {
        if (cut == Cut::Partial && unit(random) >= lossRate) {
            ++report.sectorsKept;
            continue;
        }
        ++report.sectorsLost;
        ok = ok && writeAt(fd, old.data(), old.size(), offset);
        // Past the end of the file then: a block the disk never filled.
        const uint64_t end = std::min<uint64_t>(offset + kPowercutSector, size);
        if (offset + old.size() < end)
            ok = ok && writeAt(fd, zeros.data(), size_t(end - offset - old.size()), offset + old.size());
    }
    ok = ok && ::ftruncate(fd, off_t(size)) == 0;
    if (!ok)
        error = "cannot cut " + f.path + ": " + std::strerror(errno);
    ::close(fd);
    return ok;
}

void loseIndex(const std::string &store, Cut cut, std::mt19937_64 &random, CutReport &report)
{
    const std::string shm = store + "-shm";
    struct stat st {};
    if (::stat(shm.c_str(), &st) != 0)
        return;
    const int choice = cut == Cut::All ? 0 : int(random() % 3);
    if (choice == 2) // what happened to reach the disk of it: the last state, here
        return;
    ++report.indexesLost;
    if (choice == 0) {
        ::unlink(shm.c_str());
        return;
    }
    std::string noise(size_t(st.st_size), '\0');
    for (char &c : noise)
        c = char(random());
    const int fd = ::open(shm.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        writeAt(fd, noise.data(), noise.size(), 0);
        ::close(fd);
    }
}

} // namespace

CutReport applyCut(const std::string &folder, Cut cut, std::mt19937_64 &random)
{
    CutReport report;
    std::error_code ec;
    std::vector<std::string> logs;
    for (const auto &entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind("log.", 0) == 0)
            logs.push_back(entry.path().string());
    for (const std::string &log : logs) {
        Account account;
        if (!readLog(log, account, report.error))
            return report;
        ++report.logs;

        // The name changes first: they decide which files there are.
        size_t survive = 0;
        if (cut == Cut::Partial && !account.pending.empty())
            survive = size_t(random() % (account.pending.size() + 1));
        for (size_t i = account.pending.size(); i > survive; --i)
            undoName(account.pending[i - 1], account, report);

        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double lossRate = unit(random);
        for (const auto &[id, f] : account.files) {
            if (!cutData(f, cut, lossRate, random, report, report.error))
                return report;
        }
        for (const auto &[id, f] : account.files)
            if (f.flags & SQLITE_OPEN_MAIN_DB)
                loseIndex(f.path, cut, random, report);

        for (const std::string &link : account.keptLinks)
            ::unlink(link.c_str());
        ::unlink(log.c_str());
    }
    return report;
}

std::vector<std::string> shimEnvironment(const std::string &folder, bool skipSyncs, long killAtSync)
{
    std::vector<std::string> env{"LD_PRELOAD=" VSS_POWERCUT_SHIM, "VSS_POWERCUT_DIR=" + folder};
    if (skipSyncs)
        env.push_back("VSS_POWERCUT_SKIP_SYNC=1");
    if (killAtSync > 0)
        env.push_back("VSS_POWERCUT_KILL_AT_SYNC=" + std::to_string(killAtSync));
#ifdef VSS_POWERCUT_SANITIZED
    // AddressSanitizer wants its runtime first in the list of libraries,
    // and a preloaded library comes before it.
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char *given = std::getenv("ASAN_OPTIONS"); given && *given)
        asan += std::string(":") + given;
    env.push_back(asan);
#endif
    return env;
}

} // namespace powercut
