// Kills wpro_writer with SIGKILL at random moments of its writing and counts
// the profiles left with records of two generations. Shared by the kill test
// and the kill benchmark; runs inside a desktop whose prefix is
// $VELMAR_PREFIX.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "HOTSTORE.H"
#include "ZORVHOOK.H"

extern char** environ;

namespace wprokills {

struct Outcome {
  int kills = 0;
  int written = 0;  // kills after which a profile was there to look at
  int mixed = 0;    // profiles whose records came from more than one generation
};

inline std::optional<std::string> Record(HINI hini, const char* pszKey) {
  ULONG cb = 0;
  if (!PrfQueryProfileSize(hini, "HotKey", pszKey, &cb)) return std::nullopt;
  std::string s(cb, '\0');
  if (!PrfQueryProfileData(hini, "HotKey", pszKey, s.data(), &cb)) return std::nullopt;
  return s;
}

// The generations the seven records of ZORVANK.INI carry; empty when there is no profile yet.
inline std::set<unsigned long> Generations() {
  std::set<unsigned long> gens;
  HINI hini = PrfOpenProfile(0, "C:\\VELMAR\\ZORVANK.INI");
  if (!hini) return gens;
  auto ushortAt0 = [&](const char* key) {
    auto r = Record(hini, key);
    USHORT v = 0;
    if (r && r->size() >= 2) std::memcpy(&v, r->data(), 2);
    return r ? std::optional<unsigned long>(v) : std::nullopt;
  };
  auto titleAt0 = [&](const char* key) -> std::optional<unsigned long> {
    auto r = Record(hini, key);
    if (!r || r->empty() || (*r)[0] != 'G') return std::nullopt;
    return std::strtoul(r->c_str() + 1, nullptr, 10) & 0xFFFF;
  };
  auto skip = Record(hini, "skipflag");
  if (skip) {
    ULONG v = 0;
    std::memcpy(&v, skip->data(), std::min<std::size_t>(4, skip->size()));
    gens.insert(v & 0xFFFF);
    for (auto g : {ushortAt0("defs"), titleAt0("sessname"), ushortAt0("sessflag"), ushortAt0("exacflag"),
                   titleAt0("togname")})
      gens.insert(g ? *g : 0x10000);  // a missing record counts as a generation of its own
    if (!Record(hini, "inilevel")) gens.insert(0x10001);
  }
  PrfCloseProfile(hini);
  return gens;
}

// One writer per round, killed at a random moment once it has finished a
// random number of writes; the rounds' generations never overlap.
inline Outcome Run(const std::string& writer, int rounds, unsigned seed = 7) {
  Outcome out;
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; round++) {
    std::string first = std::to_string(1 + round * 600);
    char* argv[] = {const_cast<char*>(writer.c_str()), first.data(), nullptr};
    int progress[2];
    if (::pipe(progress) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, progress[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, progress[0]);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, writer.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(progress[1]);
    if (rc != 0) {
      ::close(progress[0]);
      return out;
    }
    // A few writes done, then somewhere inside one of the next: a write takes
    // milliseconds, so a pause of up to a few of them lands in one at random.
    int writes = 1 + static_cast<int>(rng() % 4);
    char c;
    while (writes > 0 && ::read(progress[0], &c, 1) == 1) writes--;
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 8000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(progress[0]);
    out.kills++;
    auto gens = Generations();
    if (gens.empty()) continue;
    out.written++;
    if (gens.size() > 1) out.mixed++;
  }
  return out;
}

}  // namespace wprokills
