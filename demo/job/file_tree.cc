// SPDX-License-Identifier: MIT
#include "job/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "job/abort_flag.h"
#include "job/worker_threads.h"

namespace demo {
namespace fs = std::filesystem;

namespace {

// File systems whose files are made up by the kernel as they are read.
constexpr unsigned long kPseudoMagics[] = {
    PROC_SUPER_MAGIC,
    SYSFS_MAGIC,
    DEBUGFS_MAGIC,
    TRACEFS_MAGIC,
    SECURITYFS_MAGIC,
    CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC,
    PSTOREFS_MAGIC,
    BPF_FS_MAGIC,
    0x62656570 /* configfs */,
    DEVPTS_SUPER_MAGIC,
    EFIVARFS_MAGIC,
    0x65735543 /* fusectl */,
    HUGETLBFS_MAGIC,
    0x19800202 /* mqueue */,
    BINFMTFS_MAGIC,
    AUTOFS_SUPER_MAGIC,
    NSFS_MAGIC,
    SELINUX_MAGIC,
    SMACK_MAGIC,
};

constexpr char kPseudoKind[] = "pseudo file system";
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
// Entries read before they are looked at: a directory of a million
// entries is looked at by every thread while it is still being read, and
// one of a few hundred by the thread that read it, at no cost of handing
// over.
constexpr std::size_t kChunkEntries = 4096;

// The kind of an entry that is neither a directory, a link nor a file.
const char* specialKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISBLK(mode)) return "block device";
  if (S_ISCHR(mode)) return "character device";
  return "other";
}

// True if a directory entry's type says all the scan needs: a regular
// file's stamp, and any type not given, take an fstatat.
bool typeTells(unsigned char type) {
  return type == DT_DIR || type == DT_LNK || type == DT_FIFO || type == DT_SOCK || type == DT_BLK ||
         type == DT_CHR;
}

// The kind of a symbolic link in directory: its target decides whether it
// is broken.
const char* linkKind(int directory, const char* name) {
  struct stat target {};
  if (::fstatat(directory, name, &target, 0) == 0) return "symbolic link";
  return errno == ELOOP ? "symbolic link loop" : "broken symbolic link";
}

// The first 8 bytes of name (NUL-padded), as a number that orders as the
// bytes do.
std::uint64_t namePrefix(const char* name) {
  std::uint64_t prefix = 0;
  int i = 0;
  for (; i < 8 && name[i] != '\0'; ++i) {
    prefix = (prefix << 8) | static_cast<unsigned char>(name[i]);
  }
  return i == 0 ? 0 : prefix << (8 * (8 - i));
}

struct Listing;

enum class EntryKind : unsigned char { kFile, kDirectory, kSkipped, kError };

// One entry of a directory.  Written by the one thread that looks at it,
// read after every thread has ended.
struct Item {
  std::uint32_t nameOffset = 0;  // in its chunk's names
  unsigned char type = DT_UNKNOWN;
  EntryKind kind = EntryKind::kError;
  int error = 0;                       // kError
  const char* skippedKind = nullptr;   // kSkipped
  FileStamp stamp;                     // kFile
  std::unique_ptr<Listing> directory;  // kDirectory
};

// Up to kChunkEntries entries, with their names.  The directory's reader
// fills a chunk alone and hands it over full, never to touch it again, so
// that a thread may look at one while the reader fills the next.
struct Chunk {
  std::string names;  // each followed by a NUL
  std::vector<Item> items;
  const char* name(const Item& item) const { return names.data() + item.nameOffset; }
};

// What one directory holds, or why it could not be read.
struct Listing {
  std::size_t directory = 0;          // in the table, once entered
  std::string failure;                // why it could not be entered or read; "" if it could
  const char* skippedKind = nullptr;  // "pseudo file system": not entered
  std::vector<std::unique_ptr<Chunk>> chunks;
};

// Lets go of a listing and of all below it one at a time, so that a deep
// tree does not take as deep a recursion of destructors.
void release(std::unique_ptr<Listing> top) {
  std::vector<std::unique_ptr<Listing>> left;
  if (top) left.push_back(std::move(top));
  while (!left.empty()) {
    std::unique_ptr<Listing> listing = std::move(left.back());
    left.pop_back();
    for (const std::unique_ptr<Chunk>& chunk : listing->chunks) {
      for (Item& item : chunk->items) {
        if (item.directory) left.push_back(std::move(item.directory));
      }
    }
  }
}

// A piece of the scan: enter a directory and read it, or look at the
// entries of a chunk already read.
struct Task {
  Listing* listing = nullptr;
  Chunk* chunk = nullptr;  // set: look at it; null: enter listing's directory
  std::size_t parent = DirectoryTable::kNoParent;  // to enter; kNoParent for the root
  std::string name;                                // to enter
};

class ParallelScan {
 public:
  ParallelScan(ScanProgress& progress, TreeScan& out, const ExcludedFile* excluded)
      : progress_(progress), out_(out), excluded_(excluded) {}
  ~ParallelScan() { release(std::move(root_)); }
  ParallelScan(const ParallelScan&) = delete;
  ParallelScan& operator=(const ParallelScan&) = delete;

  bool run(const fs::path& root, int jobs, const std::function<void()>& tick,
           const ThreadStarter& startWorker) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failRoot(std::strerror(errno), tick);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
      const int error = errno;
      ::close(fd);
      return failRoot(std::strerror(error), tick);
    }
    out_.directories.reset(fd, status.st_dev, status.st_ino);
    if (onPseudoFileSystem(fd)) {
      out_.skipped.push_back({".", kPseudoKind});
      tick();
      return true;
    }
    root_ = std::make_unique<Listing>();
    Task first;
    first.listing = root_.get();
    std::vector<Task> tasks;
    tasks.push_back(std::move(first));
    push(tasks);
    runThreads(
        static_cast<std::size_t>(std::max(jobs, 1)), [this] { work(); }, tick, stopped_,
        startWorker);
    if (stopped_.load() || interruptRequested()) return false;
    assemble();

    return true;
  }

 private:
  bool failRoot(const char* reason, const std::function<void()>& tick) {
    // Nothing else runs yet.
    out_.failures.push_back({".", reason});
    progress_.errors.fetch_add(1);
    tick();
    return true;
  }

  // A thread's loop: one task after the other until none is left and
  // none runs that could add one.
  void work() {
    DirectoryCache directories;
    Task task;
    while (take(task)) {
      if (task.chunk != nullptr) {
        look(task, directories);
      } else {
        enter(task, directories);
      }
      finished();
    }
  }

  bool take(Task& task) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++idle_;
    while (tasks_.empty()) {
      if (pending_ == 0 || stopped_.load() || interruptRequested()) {
        --idle_;
        wake_.notify_all();
        return false;
      }
      wake_.wait_for(lock, std::chrono::milliseconds(50));
    }
    --idle_;
    task = std::move(tasks_.back());  // the newest: depth first, near the last directory
    tasks_.pop_back();
    return true;
  }

  void finished() {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (--pending_ == 0) wake_.notify_all();
  }

  void push(std::vector<Task>& tasks) {
    if (tasks.empty()) return;
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      pending_ += tasks.size();
      // Reversed, so that the first by name is taken first.
      std::move(tasks.rbegin(), tasks.rend(), std::back_inserter(tasks_));
    }
    tasks.clear();
    wake_.notify_all();
  }

  bool someoneIdle() {
    const std::lock_guard<std::mutex> hold(mutex_);
    return idle_ > 0;
  }

  // Opens the task's directory and reads it; a failure stays on its
  // listing.
  void enter(Task& task, DirectoryCache& directories) {
    Listing& listing = *task.listing;
    std::string reason;
    int fd = -1;
    if (task.parent == DirectoryTable::kNoParent) {
      fd = directories.open(out_.directories, 0, reason);
      if (fd < 0) return fail(listing, reason);
    } else {
      const int parentFd = directories.open(out_.directories, task.parent, reason);
      if (parentFd < 0) return fail(listing, reason);
      fd = ::openat(parentFd, task.name.c_str(), kDirectoryFlags);
      if (fd < 0) return fail(listing, std::strerror(errno));
      if (onPseudoFileSystem(fd)) {
        ::close(fd);
        listing.skippedKind = kPseudoKind;
        return;
      }
      struct stat status {};
      if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(listing, std::strerror(error));
      }
      listing.directory =
          out_.directories.add(task.parent, std::move(task.name), status.st_dev, status.st_ino);
      directories.keep(listing.directory, fd);  // its subdirectories come next
    }
    progress_.lastDirectory.store(listing.directory);
    read(listing, fd);
  }

  // Marks listing as not read, for reason: its entries are not listed.
  // The first reason stays; the reader and a thread looking at one of its
  // chunks may both meet one.
  void fail(Listing& listing, const std::string& reason) {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (!listing.failure.empty()) return;
      listing.failure = reason;
    }
    progress_.errors.fetch_add(1);
  }

  // Reads the open directory fd into listing, looking at each chunk
  // itself or leaving it to a thread that has nothing to do.
  void read(Listing& listing, int fd) {
    // fdopendir takes the descriptor it is given: the cache keeps fd.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* const stream = copy < 0 ? nullptr : ::fdopendir(copy);
    if (stream == nullptr) {
      const int error = errno;
      if (copy >= 0) ::close(copy);
      return fail(listing, std::strerror(error));
    }
    std::vector<Task> found;
    auto chunk = std::make_unique<Chunk>();
    const auto handOver = [&] {
      Chunk* const full = chunk.get();
      listing.chunks.push_back(std::move(chunk));
      if (someoneIdle()) {
        Task task;
        task.listing = &listing;
        task.chunk = full;
        found.push_back(std::move(task));
      } else {
        lookAt(listing, *full, fd, found);
      }
      push(found);
    };
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
        Item item;
        item.nameOffset = static_cast<std::uint32_t>(chunk->names.size());
        item.type = entry->d_type;
        chunk->names.append(name).push_back('\0');
        chunk->items.push_back(std::move(item));
        if (chunk->items.size() == kChunkEntries) {
          handOver();
          chunk = std::make_unique<Chunk>();
          if (interruptRequested()) break;
        }
      }
      errno = 0;
    }
    const int error = errno;
    ::closedir(stream);
    if (!chunk->items.empty()) handOver();
    if (error != 0) fail(listing, std::strerror(error));
  }

  // A chunk handed over by its directory's reader.
  void look(Task& task, DirectoryCache& directories) {
    std::string reason;
    const int fd = directories.open(out_.directories, task.listing->directory, reason);
    if (fd < 0) return fail(*task.listing, reason);
    std::vector<Task> found;
    lookAt(*task.listing, *task.chunk, fd, found);
    push(found);
  }

  // Tells what each entry of chunk is, from its type where that is enough,
  // else with fstatat in the open directory fd; adds a task for each
  // directory to found.
  void lookAt(Listing& listing, Chunk& chunk, int fd, std::vector<Task>& found) {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t errors = 0;
    std::size_t nameBytes = 0;
    for (Item& item : chunk.items) {
      const char* name = chunk.name(item);
      auto mode = static_cast<mode_t>(DTTOIF(item.type));
      if (!typeTells(item.type)) {
        struct stat status {};
        if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
          item.kind = EntryKind::kError;
          item.error = errno;
          ++errors;
          continue;
        }
        mode = status.st_mode;
        item.stamp = stampFrom(status);
      }
      if (S_ISDIR(mode)) {
        item.kind = EntryKind::kDirectory;
        item.directory = std::make_unique<Listing>();
        Task task;
        task.listing = item.directory.get();
        task.parent = listing.directory;
        task.name = name;
        found.push_back(std::move(task));
      } else if (S_ISLNK(mode)) {
        item.kind = EntryKind::kSkipped;
        item.skippedKind = linkKind(fd, name);
      } else if (S_ISREG(mode)) {
        item.kind = EntryKind::kFile;
        ++files;
        bytes += item.stamp.bytes;
        nameBytes += std::strlen(name);
      } else {
        item.kind = EntryKind::kSkipped;
        item.skippedKind = specialKind(mode);
      }
    }
    progress_.entries.fetch_add(chunk.items.size());
    progress_.files.fetch_add(files);
    progress_.bytes.fetch_add(bytes);
    progress_.errors.fetch_add(errors);
    fileNameBytes_.fetch_add(nameBytes);
  }

  // True if the excluded file's directory is listing's.
  bool holdsExcluded(const Listing& listing) const {
    if (excluded_ == nullptr) return false;
    const DirectoryTable::Node& node = out_.directories.node(listing.directory);
    return node.device == excluded_->device && node.inode == excluded_->inode;
  }

  struct Entry {
    std::uint64_t prefix;  // the name's first 8 bytes, big-endian: most orders it decides
    Item* item;
    const char* name;
  };
  // A listing being listed, its entries in order.
  struct Frame {
    Listing* listing;
    std::vector<Entry> entries;
    std::size_t next = 0;
    bool holdsExcluded = false;
  };

  Frame frameOf(Listing& listing) const {
    Frame frame{&listing, {}, 0, holdsExcluded(listing)};
    for (const std::unique_ptr<Chunk>& chunk : listing.chunks) {
      for (Item& item : chunk->items) {
        const char* name = chunk->name(item);
        frame.entries.push_back({namePrefix(name), &item, name});
      }
    }
    // By bytes, as strcmp orders them, but mostly without reaching into the
    // names, which lie all over memory.
    std::sort(frame.entries.begin(), frame.entries.end(), [](const Entry& a, const Entry& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return std::strcmp(a.name, b.name) < 0;
    });
    return frame;
  }

  // The listings in walk order, into out_, each let go of once listed.
  void assemble() {
    out_.files.reserve(progress_.files.load(), fileNameBytes_.load());
    if (!root_->failure.empty()) {
      out_.failures.push_back({".", root_->failure});
      return;
    }
    std::vector<Frame> frames;
    frames.push_back(frameOf(*root_));
    while (!frames.empty()) {
      Frame& top = frames.back();
      if (top.next == top.entries.size()) {
        frames.pop_back();
        if (!frames.empty()) {
          Frame& parent = frames.back();
          release(std::move(parent.entries[parent.next - 1].item->directory));
        }
        continue;
      }
      const Entry entry = top.entries[top.next++];
      Listing* below = list(top, entry);
      if (below != nullptr) frames.push_back(frameOf(*below));  // top is not to be used after this
    }
  }

  // Lists one entry of top into out_; returns the listing of a directory
  // to list next, or null.
  Listing* list(const Frame& top, const Entry& entry) {
    const Item& item = *entry.item;
    const std::size_t directory = top.listing->directory;
    const auto relative = [&] { return out_.directories.relative(directory, entry.name); };
    switch (item.kind) {
      case EntryKind::kFile:
        if (top.holdsExcluded && excluded_->name == entry.name) {
          out_.excludedFound = true;
        } else {
          out_.files.add(directory, entry.name, item.stamp);
        }
        return nullptr;
      case EntryKind::kSkipped:
        out_.skipped.push_back({relative(), item.skippedKind});
        return nullptr;
      case EntryKind::kError:
        out_.failures.push_back({relative(), std::strerror(item.error)});
        return nullptr;
      case EntryKind::kDirectory:
        break;
    }
    Listing& below = *item.directory;
    if (!below.failure.empty()) {
      out_.failures.push_back({relative(), below.failure});
    } else if (below.skippedKind != nullptr) {
      out_.skipped.push_back({relative(), below.skippedKind});
    } else {
      return &below;
    }
    return nullptr;
  }

  ScanProgress& progress_;
  TreeScan& out_;
  const ExcludedFile* excluded_;
  std::unique_ptr<Listing> root_;
  std::atomic<std::uint64_t> fileNameBytes_{0};
  std::atomic<bool> stopped_{false};

  std::mutex mutex_;  // guards what follows
  std::condition_variable wake_;
  std::vector<Task> tasks_;
  std::size_t pending_ = 0;  // tasks waiting or running
  int idle_ = 0;             // threads waiting for a task
};

}  // namespace

bool onPseudoFileSystem(int directoryFd) {
  struct statfs system {};
  if (::fstatfs(directoryFd, &system) != 0) return false;
  const auto magic = static_cast<unsigned long>(system.f_type);
  return std::find(std::begin(kPseudoMagics), std::end(kPseudoMagics), magic) !=
         std::end(kPseudoMagics);
}

bool scanTree(const fs::path& root, int jobs, const ExcludedFile* excluded, ScanProgress& progress,
              const std::function<void()>& tick, TreeScan& out, const ThreadStarter& startWorker) {
  out.directories.clear();
  out.files = FileTable();
  out.skipped.clear();
  out.failures.clear();
  out.excludedFound = false;
  return ParallelScan(progress, out, excluded).run(root, jobs, tick, startWorker);
}

}  // namespace demo
