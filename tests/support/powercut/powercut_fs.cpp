// powercut-fs: a FUSE file system over a backing folder that can lose power.
//
//   powercut-fs BACKING MOUNTPOINT [--status FILE] [--freeze-at KIND:N] [--slow KIND:MS]
//                                  [--stall-at KIND:N]
//
// Every operation passes through to BACKING, which always holds what a program sees (the live
// state). Beside it the file system keeps, in memory, what a disk would still hold after a power
// cut (the durable state):
//   - a file's data, permission bits and times become durable when the file is flushed (fsync;
//     fdatasync makes its data durable, not its times);
//   - a folder's entries (files created, renamed, unlinked; folders made or removed) become
//     durable when that folder is flushed. A rename between folders is two changes: the new name
//     is durable once the target folder is flushed, the old one gone once the source folder is.
// A file created and never flushed is durably empty. Whatever BACKING held at mount is durable.
//
// SIGUSR1 cuts the power: every operation from then on blocks, BACKING is rewritten to hold only
// the durable state, the mount is detached and the program ends. Mounting BACKING again shows
// what a machine would find after the cut.
//
// --freeze-at KIND:N blocks the N-th operation of KIND (write, fsync, rename, unlink, create,
// mkdir) before it happens, and every operation after it, and writes "frozen" to the status
// file: the instant of a cut chosen by operation. The status file says "mounted" once the file
// system serves, and "cut" after the cut, followed by the number of operations of each kind.
//
// --slow KIND:MS makes every operation of KIND take MS milliseconds more (a slow or network
// volume): slow, never frozen.
//
// --stall-at KIND:N blocks the N-th operation of KIND until the cut and nothing else, and writes
// "stalled" to the status file: one call that never returns on a volume that goes on serving
// every other (a hung request of a network volume). The file system then serves on several
// threads, so the stalled call holds none of them; a program whose other calls must go on
// (Wine's server opens, closes and renames files for every process of its prefix) stays usable.
//
// Symbolic and hard links are refused (nothing the service makes); special files at BACKING are
// not part of the model. Runs single-threaded; the cut comes from a thread of its own.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Node {
  bool dir = false;
  std::map<std::string, int> live;     // a folder's entries now
  std::map<std::string, int> durable;  // a folder's entries as the disk holds them
  std::string data;                    // a file's durable bytes
  mode_t mode = 0644;                  // durable permission bits
  timespec atime{}, mtime{};           // durable times
};

struct OpenFile {
  int fd = -1;
  int node = -1;  // -1: not in the model
};

struct State {
  std::string backing;  // no trailing "/"
  std::string mountpoint;
  std::string statusFile;
  std::string freezeKind;
  long freezeAt = 0;
  std::string stallKind;
  long stallAt = 0;
  std::string slowKind;
  long slowMilliseconds = 0;
  std::map<std::string, long> counts;

  std::mutex mutex;
  std::condition_variable never;
  bool frozen = false;
  std::vector<Node> nodes;  // node 0 is the root
  std::map<uint64_t, OpenFile> open;
  uint64_t nextHandle = 1;
};

State g;

void writeStatus(const char* text) {
  if (g.statusFile.empty()) return;
  const std::string temp = g.statusFile + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) return;
  std::fputs(text, f);
  std::fclose(f);
  std::rename(temp.c_str(), g.statusFile.c_str());
}

// Blocks forever: after a freeze or a cut nothing reaches the disk any more. Releases the lock
// so the cut can run.
[[noreturn]] void blockForever(std::unique_lock<std::mutex>& lock) {
  for (;;) g.never.wait(lock);
}

// Every operation enters here with the lock taken: blocked once frozen; counted by kind.
std::unique_lock<std::mutex> enter(const char* kind = nullptr) {
  if (kind != nullptr && g.slowKind == kind) std::this_thread::sleep_for(std::chrono::milliseconds(g.slowMilliseconds));
  std::unique_lock<std::mutex> lock(g.mutex);
  if (g.frozen) blockForever(lock);
  if (kind != nullptr && ++g.counts[kind] == g.freezeAt && g.freezeKind == kind) {
    g.frozen = true;
    writeStatus("frozen\n");
    blockForever(lock);
  }
  if (kind != nullptr && g.stallKind == kind && g.counts[kind] == g.stallAt) {
    writeStatus("stalled\n");
    blockForever(lock);
  }
  return lock;
}

std::string real(const char* path) { return g.backing + path; }

// The node a path names now, or -1.
int resolve(const std::string& path) {
  int id = 0;
  size_t pos = 1;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;
    if (!g.nodes[id].dir) return -1;
    const auto it = g.nodes[id].live.find(part);
    if (it == g.nodes[id].live.end()) return -1;
    id = it->second;
  }
  return id;
}

// The folder node of a path's parent and the path's last name.
std::pair<int, std::string> parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  return {resolve(folder), path.substr(slash + 1)};
}

int newNode(bool dir, mode_t mode) {
  Node node;
  node.dir = dir;
  node.mode = mode & 07777;
  ::clock_gettime(CLOCK_REALTIME, &node.mtime);
  node.atime = node.mtime;
  g.nodes.push_back(std::move(node));
  return static_cast<int>(g.nodes.size()) - 1;
}

bool readWhole(int fd, std::string& out) {
  out.clear();
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

// What BACKING holds at mount is durable.
void scan(int id, const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string child = path + "/" + name;
    struct stat st {};
    if (::lstat(child.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    const int node = newNode(S_ISDIR(st.st_mode), st.st_mode);
    g.nodes[node].atime = st.st_atim;
    g.nodes[node].mtime = st.st_mtim;
    if (S_ISDIR(st.st_mode)) {
      scan(node, child);
    } else {
      const int fd = ::open(child.c_str(), O_RDONLY | O_NOFOLLOW);
      if (fd >= 0) {
        readWhole(fd, g.nodes[node].data);
        ::close(fd);
      }
    }
    g.nodes[id].live[name] = node;
    g.nodes[id].durable[name] = node;
  }
}

// Writes the durable tree of folder `id` into `path`. A file durably named twice (a rename
// between two folders flushed on the target side only) is one file with two names.
void emit(int id, const std::string& path, std::map<int, std::string>& written) {
  for (const auto& [name, child] : g.nodes[id].durable) {
    const std::string target = path + "/" + name;
    const Node& node = g.nodes[child];
    if (const auto before = written.find(child); before != written.end()) {
      if (!node.dir && ::link(before->second.c_str(), target.c_str()) != 0)
        std::fprintf(stderr, "powercut-fs: second name %s: %s\n", target.c_str(), std::strerror(errno));
      continue;
    }
    written[child] = target;
    if (node.dir) {
      ::mkdir(target.c_str(), 0700);
      emit(child, target, written);
      ::chmod(target.c_str(), node.mode);
      continue;
    }
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) continue;
    for (size_t done = 0; done < node.data.size();) {
      const ssize_t n = ::write(fd, node.data.data() + done, node.data.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::fchmod(fd, node.mode);
    const timespec times[2] = {node.atime, node.mtime};
    ::futimens(fd, times);
    ::close(fd);
  }
}

// The power cut: BACKING is made to hold the durable state only.
[[noreturn]] void cut() {
  std::unique_lock<std::mutex> lock(g.mutex);
  g.frozen = true;
  for (auto& [handle, file] : g.open) ::close(file.fd);
  g.open.clear();
  const std::string fresh = g.backing + ".powercut";
  std::error_code ignored;
  fs::remove_all(fresh, ignored);
  ::mkdir(fresh.c_str(), 0700);
  std::map<int, std::string> written;
  emit(0, fresh, written);
  for (const auto& entry : fs::directory_iterator(g.backing, ignored)) fs::remove_all(entry.path(), ignored);
  for (const auto& entry : fs::directory_iterator(fresh, ignored))
    fs::rename(entry.path(), fs::path(g.backing) / entry.path().filename(), ignored);
  fs::remove_all(fresh, ignored);
  std::string counts = "cut\n";  // and how many operations of each kind came before
  for (const auto& [kind, count] : g.counts) counts += kind + " " + std::to_string(count) + "\n";
  writeStatus(counts.c_str());
  ::umount2(g.mountpoint.c_str(), MNT_DETACH);
  std::fflush(nullptr);
  ::_exit(0);
}

// ---- operations ----

int fail() { return -errno; }

int opGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
  auto lock = enter();
  if (fi != nullptr) {
    const auto it = g.open.find(fi->fh);
    if (it != g.open.end()) return ::fstat(it->second.fd, st) == 0 ? 0 : fail();
  }
  return ::lstat(real(path).c_str(), st) == 0 ? 0 : fail();
}

int opAccess(const char* path, int mask) {
  auto lock = enter();
  return ::access(real(path).c_str(), mask) == 0 ? 0 : fail();
}

int opReadlink(const char* path, char* buffer, size_t size) {
  auto lock = enter();
  const ssize_t n = ::readlink(real(path).c_str(), buffer, size - 1);
  if (n < 0) return fail();
  buffer[n] = '\0';
  return 0;
}

int opMkdir(const char* path, mode_t mode) {
  auto lock = enter("mkdir");
  const auto [parent, name] = parentOf(path);
  if (::mkdir(real(path).c_str(), mode) != 0) return fail();
  if (parent >= 0) g.nodes[parent].live[name] = newNode(true, mode);
  return 0;
}

int opUnlink(const char* path) {
  auto lock = enter("unlink");
  const auto [parent, name] = parentOf(path);
  if (::unlink(real(path).c_str()) != 0) return fail();
  if (parent >= 0) g.nodes[parent].live.erase(name);
  return 0;
}

int opRmdir(const char* path) {
  auto lock = enter("unlink");
  const auto [parent, name] = parentOf(path);
  if (::rmdir(real(path).c_str()) != 0) return fail();
  if (parent >= 0) g.nodes[parent].live.erase(name);
  return 0;
}

int opRefused(const char*, const char*) { return -EPERM; }

int opRename(const char* from, const char* to, unsigned int flags) {
  auto lock = enter("rename");
  if ((flags & RENAME_EXCHANGE) != 0) return -EINVAL;
  const auto [fromParent, fromName] = parentOf(from);
  const auto [toParent, toName] = parentOf(to);
  if (::renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags) != 0) return fail();
  if (fromParent < 0 || toParent < 0) return 0;
  const auto it = g.nodes[fromParent].live.find(fromName);
  if (it == g.nodes[fromParent].live.end()) return 0;
  const int node = it->second;
  g.nodes[fromParent].live.erase(it);
  g.nodes[toParent].live[toName] = node;
  return 0;
}

int opChmod(const char* path, mode_t mode, fuse_file_info* fi) {
  auto lock = enter();
  if (fi != nullptr && g.open.count(fi->fh) != 0) return ::fchmod(g.open[fi->fh].fd, mode) == 0 ? 0 : fail();
  return ::chmod(real(path).c_str(), mode) == 0 ? 0 : fail();
}

int opChown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
  auto lock = enter();
  return ::lchown(real(path).c_str(), uid, gid) == 0 ? 0 : fail();
}

int opTruncate(const char* path, off_t size, fuse_file_info* fi) {
  auto lock = enter("write");
  if (fi != nullptr && g.open.count(fi->fh) != 0) return ::ftruncate(g.open[fi->fh].fd, size) == 0 ? 0 : fail();
  return ::truncate(real(path).c_str(), size) == 0 ? 0 : fail();
}

int opUtimens(const char* path, const timespec times[2], fuse_file_info* fi) {
  auto lock = enter();
  if (fi != nullptr && g.open.count(fi->fh) != 0) return ::futimens(g.open[fi->fh].fd, times) == 0 ? 0 : fail();
  return ::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : fail();
}

int remember(int fd, int node, fuse_file_info* fi) {
  fi->fh = g.nextHandle++;
  g.open[fi->fh] = OpenFile{fd, node};
  return 0;
}

int opCreate(const char* path, mode_t mode, fuse_file_info* fi) {
  auto lock = enter("create");
  const auto [parent, name] = parentOf(path);
  const bool existed = parent >= 0 && g.nodes[parent].live.count(name) != 0;
  const int fd = ::open(real(path).c_str(), fi->flags | O_CREAT | O_NOFOLLOW, mode);
  if (fd < 0) return fail();
  int node = resolve(path);
  if (!existed && parent >= 0) {
    node = newNode(false, mode);
    g.nodes[parent].live[name] = node;
  }
  return remember(fd, node, fi);
}

int opOpen(const char* path, fuse_file_info* fi) {
  auto lock = enter();
  const int fd = ::open(real(path).c_str(), fi->flags | O_NOFOLLOW);
  if (fd < 0) return fail();
  return remember(fd, resolve(path), fi);
}

int opRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  auto lock = enter();
  const ssize_t n = ::pread(g.open[fi->fh].fd, buffer, size, offset);
  return n < 0 ? fail() : static_cast<int>(n);
}

int opWrite(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  auto lock = enter("write");
  const ssize_t n = ::pwrite(g.open[fi->fh].fd, buffer, size, offset);
  return n < 0 ? fail() : static_cast<int>(n);
}

int opStatfs(const char*, struct statvfs* st) {
  auto lock = enter();
  return ::statvfs(g.backing.c_str(), st) == 0 ? 0 : fail();
}

int opFlush(const char*, fuse_file_info*) {
  auto lock = enter();
  return 0;
}

int opRelease(const char*, fuse_file_info* fi) {
  std::unique_lock<std::mutex> lock(g.mutex);  // a close after a freeze loses nothing: let it pass
  const auto it = g.open.find(fi->fh);
  if (it != g.open.end()) {
    ::close(it->second.fd);
    g.open.erase(it);
  }
  return 0;
}

int opFsync(const char*, int datasync, fuse_file_info* fi) {
  auto lock = enter("fsync");
  const OpenFile file = g.open[fi->fh];
  if (file.node < 0) return 0;
  Node& node = g.nodes[file.node];
  // The handle may be write-only: the bytes are read through a reading handle of the same file.
  const int reader = ::open(("/proc/self/fd/" + std::to_string(file.fd)).c_str(), O_RDONLY);
  if (reader < 0) return fail();
  std::string data;
  const bool read = readWhole(reader, data);
  ::close(reader);
  if (!read) return -EIO;
  node.data = std::move(data);
  if (datasync == 0) {
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return fail();
    node.mode = st.st_mode & 07777;
    node.atime = st.st_atim;
    node.mtime = st.st_mtim;
  }
  return 0;
}

int opOpendir(const char* path, fuse_file_info*) {
  auto lock = enter();
  struct stat st {};
  if (::lstat(real(path).c_str(), &st) != 0) return fail();
  return S_ISDIR(st.st_mode) ? 0 : -ENOTDIR;
}

int opReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  auto lock = enter();
  DIR* dir = ::opendir(real(path).c_str());
  if (dir == nullptr) return fail();
  while (const dirent* e = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (fill(buffer, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  ::closedir(dir);
  return 0;
}

int opFsyncdir(const char* path, int, fuse_file_info*) {
  auto lock = enter("fsync");
  const int id = path == nullptr ? -1 : resolve(path);
  if (id >= 0 && g.nodes[id].dir) g.nodes[id].durable = g.nodes[id].live;
  return 0;
}

void* opInit(fuse_conn_info*, fuse_config* config) {
  config->hard_remove = 1;  // an unlinked open file is not renamed to a hidden name
  config->use_ino = 0;
  writeStatus("mounted\n");
  return nullptr;
}

void cutOnSignal(sigset_t signals) {
  int signal = 0;
  while (::sigwait(&signals, &signal) == 0)
    if (signal == SIGUSR1) cut();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--status" && i + 1 < argc) {
      g.statusFile = argv[++i];
    } else if ((arg == "--freeze-at" || arg == "--slow" || arg == "--stall-at") && i + 1 < argc) {
      const std::string kindAndCount = argv[++i];
      const size_t colon = kindAndCount.find(':');
      if (colon == std::string::npos) {
        std::fprintf(stderr, "powercut-fs: %s KIND:N\n", arg.c_str());
        return 2;
      }
      std::string& kind = arg == "--slow" ? g.slowKind : arg == "--stall-at" ? g.stallKind : g.freezeKind;
      long& number = arg == "--slow" ? g.slowMilliseconds : arg == "--stall-at" ? g.stallAt : g.freezeAt;
      kind = kindAndCount.substr(0, colon);
      number = std::atol(kindAndCount.c_str() + colon + 1);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    std::fprintf(stderr,
                 "usage: powercut-fs BACKING MOUNTPOINT [--status FILE] [--freeze-at KIND:N] [--slow KIND:MS] "
                 "[--stall-at KIND:N]\n");
    return 2;
  }
  g.backing = fs::absolute(positional[0]).lexically_normal().string();
  while (g.backing.size() > 1 && g.backing.back() == '/') g.backing.pop_back();
  g.mountpoint = fs::absolute(positional[1]).lexically_normal().string();
  struct stat st {};
  if (::stat(g.backing.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "powercut-fs: %s is not a folder\n", g.backing.c_str());
    return 2;
  }
  const int root = newNode(true, st.st_mode);
  scan(root, g.backing);

  // SIGUSR1 is taken by the cut thread only.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(cutOnSignal, signals).detach();

  fuse_operations ops{};
  ops.getattr = opGetattr;
  ops.readlink = opReadlink;
  ops.mkdir = opMkdir;
  ops.unlink = opUnlink;
  ops.rmdir = opRmdir;
  ops.symlink = opRefused;
  ops.rename = opRename;
  ops.link = opRefused;
  ops.chmod = opChmod;
  ops.chown = opChown;
  ops.truncate = opTruncate;
  ops.open = opOpen;
  ops.read = opRead;
  ops.write = opWrite;
  ops.statfs = opStatfs;
  ops.flush = opFlush;
  ops.release = opRelease;
  ops.fsync = opFsync;
  ops.opendir = opOpendir;
  ops.readdir = opReaddir;
  ops.fsyncdir = opFsyncdir;
  ops.init = opInit;
  ops.access = opAccess;
  ops.create = opCreate;
  ops.utimens = opUtimens;

  std::string mount = g.mountpoint;
  std::vector<std::string> args = {"powercut-fs", mount, "-f", "-o", "fsname=powercut,subtype=powercut"};
  if (g.stallKind.empty()) args.push_back("-s");  // one thread: every call in turn
  std::vector<char*> fuseArgv;
  for (std::string& a : args) fuseArgv.push_back(a.data());
  return fuse_main(static_cast<int>(fuseArgv.size()), fuseArgv.data(), &ops, nullptr);
}
