#include "page-binder/output_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace pagebinder {
namespace {

std::string randomSuffix() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char raw[8] = {};
  if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    static unsigned counter = 0;
    unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u + ++counter;
    for (auto& b : raw) b = static_cast<unsigned char>(seed >>= 3);
  }
  std::string s;
  for (unsigned char b : raw) s += letters[b % (sizeof letters - 1)];
  return s;
}

// The temporary file's path for the signal handler, which may use nothing but this buffer.
char pendingPath[PATH_MAX + 1];

void removePendingAndDie(int signal) {
  if (pendingPath[0] != 0) ::unlink(pendingPath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// A run that is told to stop (the caller gave up, the user pressed Ctrl-C, the CPU-time limit
// ran out) takes its temporary file with it.
void removeOnStopSignals(const std::string& path) {
  if (path.size() > PATH_MAX) return;
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  struct sigaction action {};
  action.sa_handler = removePendingAndDie;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGXCPU}) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

void forgetPending() { pendingPath[0] = 0; }

// Where a link at `path` that names no existing file points: writing to the path would create
// that file, so the document goes there and the link stays. nullopt for anything else.
std::optional<std::string> danglingLinkTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || ::stat(path.c_str(), &st) == 0) {
    return std::nullopt;
  }
  char text[PATH_MAX + 1];
  const ssize_t n = ::readlink(path.c_str(), text, PATH_MAX);
  if (n <= 0) return std::nullopt;
  std::string pointed(text, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (pointed.front() != '/' && slash != std::string::npos) pointed = path.substr(0, slash + 1) + pointed;
  return pointed;
}

// Replacing a file keeps its permissions, and its owner and group where this process may set
// them (the owner only as root; the group as a member of it).
void keepOwnerAndMode(int fd, const struct stat& st) {
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Failing that too, the new file is this user's, as any file it writes.
    [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  }
  ::fchmod(fd, st.st_mode & 07777);  // after chown, which may clear the set-id bits
}

// An unnamed file in the temporary folder, gone with its last descriptor whatever ends the run.
int privateTemporary() {
  const char* dir = std::getenv("TMPDIR");
  if (!dir || *dir == 0) dir = "/tmp";
  return ::open(dir, O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
}

// Copies the whole of `from` over the start of `to` and cuts `to` to that length.
bool copyOver(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) != 0) return false;
  std::vector<char> buffer(std::size_t{1} << 20);
  off_t total = 0;
  for (;;) {
    ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
    total += got;
  }
  return ::ftruncate(to, total) == 0;
}

}  // namespace

OutputFile::OutputFile(int fd, std::string temporary, std::string target)
    : fd_(fd), temporary_(std::move(temporary)), target_(std::move(target)) {}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& path) {
  if (path.empty() || path.back() == '/') return nullptr;
  // A write beyond the file-size limit is a failed write like any other (EFBIG), wherever the
  // document is written, not the end of the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string target = danglingLinkTarget(path).value_or(path);
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return nullptr;
    if (!S_ISREG(st.st_mode)) {
      int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) return nullptr;
      return std::unique_ptr<OutputFile>(new OutputFile(fd, "", path));
    }
    if (::access(path.c_str(), W_OK) != 0) return nullptr;
    // A link is written through, as writing to the path would: the file it names is replaced.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.size() > NAME_MAX - 20) name.resize(NAME_MAX - 20);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = folder + "." + name + "." + randomSuffix() + ".tmp";
    // 0666 less the umask: the permissions of any newly made file.
    int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (exists) keepOwnerAndMode(fd, st);
      removeOnStopSignals(temporary);
      return std::unique_ptr<OutputFile>(new OutputFile(fd, temporary, target));
    }
    if (errno == EACCES && exists) {
      // An existing file that may be written in a folder that may not: the document is made
      // privately elsewhere and copied over the file once complete.
      int fd = privateTemporary();
      if (fd < 0) return nullptr;
      auto file = std::unique_ptr<OutputFile>(new OutputFile(fd, "", target));
      file->copyOver_ = true;
      return file;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
  forgetPending();
}

bool OutputFile::commit() {
  if (copyOver_) {
    const int to = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    const bool copied = to >= 0 && copyOver(fd_, to);
    const bool closed = to >= 0 && ::close(to) == 0;
    ::close(fd_);
    fd_ = -1;
    committed_ = copied && closed;
    return committed_;
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return false;
  if (!temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  forgetPending();
  committed_ = true;
  return true;
}

}  // namespace pagebinder
