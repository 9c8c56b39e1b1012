// Processes: starting Velmar programs as host child processes, waiting for
// and ending them, the exit list, hard-error handling and the information
// blocks of the program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "client/Connection.h"
#include "common/ArgumentWords.h"
#include "client/DosChildren.h"
#include "client/DosState.h"
#include "client/Queue.h"
#include "prefix/ProgramSearch.h"

extern char** environ;

namespace fs = std::filesystem;
using velmar::prefix::Resolution;

namespace velmar::client {

namespace children {

namespace {
std::mutex gMutex;
std::set<pid_t> gPrograms;              // started by DosExecPgm and not yet waited for
std::map<pid_t, int> gHelpersReaped;  // helpers a wait for any child took first
}  // namespace

int reapHostChild(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) break;
  }
  std::lock_guard lock(gMutex);
  auto it = gHelpersReaped.find(pid);
  if (it == gHelpersReaped.end()) return -1;
  status = it->second;
  gHelpersReaped.erase(it);
  return status;
}

}  // namespace children


}  // namespace velmar::client

using namespace velmar::client;
using namespace velmar::client::dos;

namespace {

// ---- finding a program -------------------------------------------------------------------

namespace search = velmar::prefix;
using Program = search::FoundProgram;

// The one search order of every start (prefix/ProgramSearch.h): the
// current folder, the machine's program search path, the system's programs
// beside the client library.
APIRET findProgram(const std::string& name, Program& out) {
  const search::Prefix* m = machine();
  if (!m) return ERROR_FILE_NOT_FOUND;
  search::ProgramSearch found =
      search::findProgram(name, currentFolder(currentDrive()), m->settings().searchPath, libraryDirectory(), resolve);
  switch (found.miss) {
    case search::ProgramSearch::Miss::None:
      out = *found.program;
      return NO_ERROR;
    case search::ProgramSearch::Miss::Refused: return faultCode(found.fault);
    case search::ProgramSearch::Miss::FolderMissing: return ERROR_PATH_NOT_FOUND;
    case search::ProgramSearch::Miss::IsFolder: return ERROR_ACCESS_DENIED;
    case search::ProgramSearch::Miss::NotFound: break;
  }
  return ERROR_FILE_NOT_FOUND;
}

// The host environment with the given block's variables over it, and what
// a Velmar program learns from the one that started it.
std::vector<std::string> childEnvironment(PCSZ block, const Program& program, const std::string& arguments) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    vars[entry.substr(0, entry.find('='))] = entry;
  }
  for (PCSZ p = block; p && *p; p += std::strlen(p) + 1) {
    const std::string entry = p;
    if (entry.find('=') == std::string::npos) continue;
    const std::string key = entry.substr(0, entry.find('='));
    if (key.rfind("VELMAR_", 0) == 0) continue;  // the machine's own variables are not the caller's to change
    vars[key] = entry;
  }
  vars["VELMAR_PROGRAM"] = "VELMAR_PROGRAM=" + program.velmar;
  vars["VELMAR_PROGRAM_HOST"] = "VELMAR_PROGRAM_HOST=" + program.host.string();
  vars["VELMAR_CMDLINE"] = "VELMAR_CMDLINE=" + arguments;
  vars["VELMAR_CURDIRS"] = "VELMAR_CURDIRS=" + currentFoldersForChild();
  // The child of a program, which waits for it or kills it: a child that
  // must not outlive its parent (UNPACK.EXE) knows from this that it has one.
  vars["VELMAR_PARENT"] = "VELMAR_PARENT=" + std::to_string(::getpid());
  std::vector<std::string> out;
  for (auto& [key, entry] : vars) out.push_back(std::move(entry));
  return out;
}

void resultOf(int status, RESULTCODES& res) {
  if (WIFEXITED(status)) {
    res.codeTerminate = TC_EXIT;
    res.codeResult = static_cast<ULONG>(WEXITSTATUS(status));
    return;
  }
  const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS: res.codeTerminate = TC_TRAP; break;
    default: res.codeTerminate = TC_KILLPROCESS; break;
  }
  res.codeResult = static_cast<ULONG>(sig);
}

// Every process below `root`, from the host's process table: what the
// child started, whatever group or session it put itself in.
std::vector<pid_t> descendantsOf(pid_t root) {
  std::multimap<pid_t, pid_t> childrenOf;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
    childrenOf.emplace(static_cast<pid_t>(ppid), static_cast<pid_t>(std::stol(name)));
  }
  std::vector<pid_t> out;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t p = pending.back();
    pending.pop_back();
    auto [from, to] = childrenOf.equal_range(p);
    for (auto it = from; it != to; ++it) {
      out.push_back(it->second);
      pending.push_back(it->second);
    }
  }
  return out;
}

// How long a killed program's exit list may run before what it started
// is ended too.
constexpr int kTreeEndWaitMs = 5000;

// Ends a program and everything below it. Were they all told at once, a
// program waiting for its own child could see that child end and itself
// end normally before its own signal came, and would not count as killed.
// So the ones below are held still first, the program is ended and its
// end awaited (it cannot see a held child end), then the rest are ended.
bool killTree(pid_t root) {
  const std::vector<pid_t> below = descendantsOf(root);
  for (pid_t p : below) ::kill(p, SIGSTOP);
  velmar::protocol::UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, root, 0)));
  const bool told = ::kill(root, SIGTERM) == 0;
  if (told && ended && !below.empty()) {
    // Readable once it has ended; its exit list is given a while to run.
    pollfd p{ended.get(), POLLIN, 0};
    while (::poll(&p, 1, kTreeEndWaitMs) < 0 && errno == EINTR) {
    }
  }
  for (pid_t p : below) {
    ::kill(p, SIGTERM);
    ::kill(p, SIGCONT);
  }
  return told;
}


// ---- the exit list --------------------------------------------------------------------------

struct ExitRoutine {
  PFNEXITLIST pfn;
  unsigned order;
  unsigned added;
};

std::mutex gExitMutex;
std::vector<ExitRoutine> gExitList;
unsigned gExitAdded = 0;
std::atomic<bool> gExiting{false};
int gSignalPipe[2] = {-1, -1};

void runExitList(ULONG termCode) {
  if (gExiting.exchange(true)) return;
  std::vector<ExitRoutine> routines;
  {
    std::lock_guard lock(gExitMutex);
    routines = gExitList;
  }
  std::stable_sort(routines.begin(), routines.end(), [](const ExitRoutine& a, const ExitRoutine& b) {
    return a.order != b.order ? a.order < b.order : a.added < b.added;
  });
  // A routine ends with DosExitList(EXLST_EXIT), which returns here; the next one runs.
  for (const ExitRoutine& r : routines) r.pfn(termCode);
}

void onTerminatingSignal(int sig) {
  const unsigned char s = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &s, 1);
}

// A signal that ends the program (DosKillProcess, Ctrl+C, a closed
// terminal) runs the exit list on this thread, then ends the program by
// the same signal, so that its parent sees it killed.
void signalWatcher() {
  unsigned char sig = 0;
  while (::read(gSignalPipe[0], &sig, 1) != 1) {
    if (errno != EINTR) return;
  }
  runExitList(TC_KILLPROCESS);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void installExitHooks() {
  std::atexit([] { runExitList(TC_EXIT); });
  if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) return;
  std::thread(signalWatcher).detach();
  struct sigaction sa {};
  sa.sa_handler = onTerminatingSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

std::atomic<ULONG> gHardErrors{FERR_ENABLEHARDERR};

}  // namespace

extern "C" {

APIRET APIENTRY DosExecPgm(PCHAR pObjname, LONG cbObjname, ULONG execFlag, PCSZ pszArgs, PCSZ pszEnv,
                           PRESULTCODES pRes, PCSZ pszName) {
  const auto failed = [&](APIRET rc) {
    // The name of what could not be started, for the caller's message.
    if (pObjname && cbObjname > 0 && pszName) {
      std::strncpy(pObjname, pszName, static_cast<std::size_t>(cbObjname) - 1);
      pObjname[cbObjname - 1] = 0;
    }
    return rc;
  };
  if (!pszName || !pRes) return ERROR_INVALID_PARAMETER;
  if (execFlag > EXEC_BACKGROUND) return ERROR_INVALID_FUNCTION;
  if (!machine()) return failed(ERROR_FILE_NOT_FOUND);
  Program program;
  if (APIRET rc = findProgram(pszName, program)) return failed(rc);

  const std::string arguments = pszArgs ? std::string(pszArgs + std::strlen(pszArgs) + 1) : std::string();
  std::vector<std::string> argvStore{program.velmar};
  for (std::string& a : velmar::splitArgumentWords(arguments)) argvStore.push_back(std::move(a));
  std::vector<char*> argv;
  for (std::string& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = childEnvironment(pszEnv, program, arguments);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child starts in the host folder of the current Velmar folder too,
  // for the host libraries it may use.
  Resolution here = resolve(currentFolder(currentDrive()));
  const std::string hostHere = here && here.path.exists ? here.path.host().string() : std::string();
  if (!hostHere.empty()) posix_spawn_file_actions_addchdir_np(&actions, hostHere.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (execFlag == EXEC_BACKGROUND) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.host.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (rc == ENOEXEC) return failed(ERROR_BAD_FORMAT);
    if (rc == ENOENT) return failed(ERROR_FILE_NOT_FOUND);
    if (rc == EACCES || rc == EPERM) return failed(ERROR_ACCESS_DENIED);
    return failed(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (execFlag == EXEC_SYNC) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    resultOf(status, *pRes);
    return NO_ERROR;
  }
  {
    std::lock_guard lock(children::gMutex);
    children::gPrograms.insert(pid);
  }
  pRes->codeTerminate = static_cast<ULONG>(pid);
  pRes->codeResult = 0;
  return NO_ERROR;
}

APIRET APIENTRY DosWaitChild(ULONG action, ULONG option, PRESULTCODES pres, PPID ppid, PID pid) {
  if (!pres || action > DCWA_PROCESSTREE || option > DCWW_NOWAIT) return ERROR_INVALID_PARAMETER;
  const int noWait = option == DCWW_NOWAIT ? WNOHANG : 0;
  for (;;) {
    pid_t wanted = static_cast<pid_t>(pid);
    {
      std::lock_guard lock(children::gMutex);
      if (pid != 0 && !children::gPrograms.count(wanted)) return ERROR_WAIT_NO_CHILDREN;
      if (pid == 0 && children::gPrograms.empty()) return ERROR_WAIT_NO_CHILDREN;
    }
    if (pid == 0) {
      // Look without taking: the child that ended may be a helper of ours.
      siginfo_t info {};
      if (::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT | noWait) != 0) {
        if (errno == EINTR) continue;
        return ERROR_WAIT_NO_CHILDREN;
      }
      if (info.si_pid == 0) return ERROR_CHILD_NOT_COMPLETE;
      wanted = info.si_pid;
    }
    int status = 0;
    const pid_t got = ::waitpid(wanted, &status, pid == 0 ? 0 : noWait);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) return ERROR_CHILD_NOT_COMPLETE;
    if (got < 0) return ERROR_WAIT_NO_CHILDREN;
    std::lock_guard lock(children::gMutex);
    if (!children::gPrograms.erase(got)) {
      children::gHelpersReaped[got] = status;
      continue;
    }
    resultOf(status, *pres);
    if (ppid) *ppid = static_cast<PID>(got);
    return NO_ERROR;
  }
}

APIRET APIENTRY DosKillProcess(ULONG action, PID pid) {
  if (action > DKP_PROCESS) return ERROR_INVALID_PARAMETER;
  {
    // Only a program this one started; any other process is not its to end.
    std::lock_guard lock(children::gMutex);
    if (pid == 0 || !children::gPrograms.count(static_cast<pid_t>(pid))) return ERROR_INVALID_PROCID;
  }
  if (action == DKP_PROCESS) {
    if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) return ERROR_INVALID_PROCID;
    return NO_ERROR;
  }
  return killTree(static_cast<pid_t>(pid)) ? NO_ERROR : ERROR_INVALID_PROCID;
}

APIRET APIENTRY DosExitList(ULONG ordercode, PFNEXITLIST pfn) {
  const ULONG op = ordercode & 0xFF;
  const unsigned order = (ordercode >> 8) & 0xFF;
  switch (op) {
    case EXLST_ADD: {
      if (!pfn) return ERROR_INVALID_PARAMETER;
      static std::once_flag hooks;
      std::call_once(hooks, installExitHooks);
      std::lock_guard lock(gExitMutex);
      for (ExitRoutine& r : gExitList)
        if (r.pfn == pfn) {
          r.order = order;
          return NO_ERROR;
        }
      gExitList.push_back(ExitRoutine{pfn, order, gExitAdded++});
      return NO_ERROR;
    }
    case EXLST_REMOVE: {
      std::lock_guard lock(gExitMutex);
      auto it = std::find_if(gExitList.begin(), gExitList.end(), [&](const ExitRoutine& r) { return r.pfn == pfn; });
      if (it == gExitList.end()) return ERROR_INVALID_FUNCTION;
      gExitList.erase(it);
      return NO_ERROR;
    }
    case EXLST_EXIT: return gExiting ? NO_ERROR : ERROR_INVALID_FUNCTION;
    default: return ERROR_INVALID_FUNCTION;
  }
}

void APIENTRY DosExit(ULONG action, ULONG result) {
  if (action == EXIT_THREAD && currentTid() != 1) pthread_exit(nullptr);
  // From inside an exit routine the list is already running: end at once.
  if (gExiting) std::_Exit(static_cast<int>(result));
  // The routines run before std::exit: from atexit they would run after the
  // library's own state made since DosExitList(EXLST_ADD) is gone.
  runExitList(TC_EXIT);
  std::exit(static_cast<int>(result));
}

APIRET APIENTRY DosError(ULONG error) {
  if (error > (FERR_ENABLEHARDERR | FERR_DISABLEEXCEPTION)) return ERROR_INVALID_PARAMETER;
  // No hard-error pop-up is ever shown here: every error is returned to the
  // caller. The setting is kept for programs that ask.
  gHardErrors = error;
  return NO_ERROR;
}

APIRET APIENTRY DosGetInfoBlocks(PTIB* pptib, PPIB* pppib) {
  static std::once_flag once;
  static PIB pib;
  static std::string command, environment;
  std::call_once(once, [] {
    command = programName();
    command += '\0';
    const char* inherited = std::getenv("VELMAR_CMDLINE");
    if (inherited && programName() == (std::getenv("VELMAR_PROGRAM") ? std::getenv("VELMAR_PROGRAM") : "")) {
      command += inherited;
    } else {
      std::ifstream in("/proc/self/cmdline", std::ios::binary);
      std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::vector<std::string> args;
      for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
      }
      for (std::size_t i = 1; i < args.size(); ++i) command += (i > 1 ? " " : "") + args[i];
    }
    command += std::string(2, '\0');
    for (char** e = environ; *e; ++e) environment += std::string(*e) + '\0';
    environment += '\0';
    pib.pib_ulpid = static_cast<ULONG>(::getpid());
    pib.pib_ulppid = static_cast<ULONG>(::getppid());
    std::error_code ec;
    const std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
    HMODULE self = 0;
    if (DosQueryModuleHandle(exe.c_str(), &self) == NO_ERROR) pib.pib_hmte = self;
    pib.pib_pchcmd = command.data();
    pib.pib_pchenv = environment.data();
    pib.pib_ultype = 3;  // a windowed program
  });
  thread_local TIB2 tib2;
  thread_local TIB tib;
  tib2.tib2_ultid = currentTid();
  tib.tib_ptib2 = &tib2;
  tib.tib_ordinal = currentTid();
  if (pptib) *pptib = &tib;
  if (pppib) *pppib = &pib;
  return NO_ERROR;
}

}  // extern "C"
