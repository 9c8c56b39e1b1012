// DOSPROBE.EXE: a Velmar program that makes base-service calls for the
// scenario tests, in a process of its own. Its arguments are a list of
// operations, done in order; each writes one line "OP RC [WHAT]" to the host
// file named by --out (first argument), and the probe ends with the last RC.
//   read P            open for reading (deny-none), read it whole: "read RC TEXT"
//   write P TEXT      create or replace for writing (deny-write), write TEXT
//   hold P            open for reading and writing, denying both, and keep it open
//   copy S D | copyover S D | delete P | move A B | mkdir P | rmdir P | cd P
//   disk N            DosSetDefaultDisk
//   where             "where RC N FOLDER": current disk and its folder
//   info P            "info RC SIZE ATTR"
//   readonly P 0|1    set or clear the read-only attribute
//   free N            "free RC FREEBYTES TOTALBYTES" of drive N (0 = current)
//   name              "name RC PROGRAM ARGS MODULENAME" from the information blocks
//   exec NAME ARGS    run and wait: "exec RC TERMCODE RESULT"
//   print TEXT        TEXT and CR LF to LPT1 as the defined-keys list prints: "print OPENRC WRITERC CLOSERC"
//   env NAME          "env 0 VALUE", or "env 1 " when it is not set
//   exitlist FILE     add an exit routine that appends "exit TERMCODE" to the host FILE
//   block             wait until ended from outside
//   exit N            DosExit with result N
//   trap              end by a memory fault
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "velmar.h"

namespace {

FILE* gOut = nullptr;
std::string gExitFile;

void report(const std::string& line) {
  std::fprintf(gOut, "%s\n", line.c_str());
  std::fflush(gOut);
}

std::string num(unsigned long v) { return std::to_string(v); }

void APIENTRY WriteExitLine(ULONG termCode) {
  if (FILE* f = std::fopen(gExitFile.c_str(), "a")) {
    std::fprintf(f, "exit %lu\n", static_cast<unsigned long>(termCode));
    std::fclose(f);
  }
  DosExitList(EXLST_EXIT, nullptr);
}

APIRET readWhole(const char* path, std::string& text) {
  HFILE hf = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(path, &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_FAIL_ON_ERROR, nullptr);
  if (rc) return rc;
  char buf[4096];
  ULONG got = 0;
  while ((rc = DosRead(hf, buf, sizeof buf, &got)) == NO_ERROR && got > 0) text.append(buf, got);
  DosClose(hf);
  return rc;
}

APIRET writeWhole(const char* path, const std::string& text) {
  HFILE hf = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(path, &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_FAIL_ON_ERROR, nullptr);
  if (rc) return rc;
  ULONG done = 0;
  rc = DosWrite(hf, text.data(), static_cast<ULONG>(text.size()), &done);
  const APIRET closed = DosClose(hf);
  return rc ? rc : closed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--out") != 0) return 2;
  gOut = std::fopen(argv[2], "a");
  if (!gOut) return 2;
  APIRET rc = NO_ERROR;
  std::vector<HFILE> held;
  for (int i = 3; i < argc; ++i) {
    const std::string op = argv[i];
    const auto arg = [&](int k) -> const char* { return i + k < argc ? argv[i + k] : ""; };
    if (op == "read") {
      std::string text;
      rc = readWhole(arg(1), text);
      report("read " + num(rc) + " " + text);
      i += 1;
    } else if (op == "write") {
      rc = writeWhole(arg(1), arg(2));
      report("write " + num(rc));
      i += 2;
    } else if (op == "hold") {
      HFILE hf = 0;
      ULONG action = 0;
      rc = DosOpen(arg(1), &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                   OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr);
      if (rc == NO_ERROR) held.push_back(hf);
      report("hold " + num(rc));
      i += 1;
    } else if (op == "copy" || op == "copyover") {
      rc = DosCopy(arg(1), arg(2), op == "copyover" ? DCPY_EXISTING : 0);
      report(op + " " + num(rc));
      i += 2;
    } else if (op == "delete") {
      rc = DosDelete(arg(1));
      report("delete " + num(rc));
      i += 1;
    } else if (op == "move") {
      rc = DosMove(arg(1), arg(2));
      report("move " + num(rc));
      i += 2;
    } else if (op == "mkdir") {
      rc = DosCreateDir(arg(1), nullptr);
      report("mkdir " + num(rc));
      i += 1;
    } else if (op == "rmdir") {
      rc = DosDeleteDir(arg(1));
      report("rmdir " + num(rc));
      i += 1;
    } else if (op == "cd") {
      rc = DosSetCurrentDir(arg(1));
      report("cd " + num(rc));
      i += 1;
    } else if (op == "disk") {
      rc = DosSetDefaultDisk(std::strtoul(arg(1), nullptr, 10));
      report("disk " + num(rc));
      i += 1;
    } else if (op == "where") {
      ULONG disk = 0, map = 0;
      rc = DosQueryCurrentDisk(&disk, &map);
      BYTE folder[CCHMAXPATH] = {};
      ULONG cb = sizeof folder;
      if (rc == NO_ERROR) rc = DosQueryCurrentDir(0, folder, &cb);
      report("where " + num(rc) + " " + num(disk) + " " + reinterpret_cast<char*>(folder));
    } else if (op == "info") {
      FILESTATUS3 st{};
      rc = DosQueryPathInfo(arg(1), FIL_STANDARD, &st, sizeof st);
      report("info " + num(rc) + " " + num(st.cbFile) + " " + num(st.attrFile));
      i += 1;
    } else if (op == "readonly") {
      FILESTATUS3 st{};
      rc = DosQueryPathInfo(arg(1), FIL_STANDARD, &st, sizeof st);
      if (rc == NO_ERROR) {
        st.attrFile = std::strcmp(arg(2), "1") == 0 ? (st.attrFile | FILE_READONLY) : (st.attrFile & ~FILE_READONLY);
        rc = DosSetPathInfo(arg(1), FIL_STANDARD, &st, sizeof st, 0);
      }
      report("readonly " + num(rc));
      i += 2;
    } else if (op == "free") {
      FSALLOCATE fs{};
      rc = DosQueryFSInfo(std::strtoul(arg(1), nullptr, 10), FSIL_ALLOC, &fs, sizeof fs);
      const unsigned long long unit = static_cast<unsigned long long>(fs.cSectorUnit) * fs.cbSector;
      report("free " + num(rc) + " " + std::to_string(fs.cUnitAvail * unit) + " " + std::to_string(fs.cUnit * unit));
      i += 1;
    } else if (op == "name") {
      PTIB tib = nullptr;
      PPIB pib = nullptr;
      rc = DosGetInfoBlocks(&tib, &pib);
      char module[CCHMAXPATH] = {};
      if (rc == NO_ERROR) rc = DosQueryModuleName(pib->pib_hmte, sizeof module, module);
      const char* program = pib ? pib->pib_pchcmd : "";
      const char* args = program + std::strlen(program) + 1;
      report("name " + num(rc) + " " + program + " [" + args + "] " + module);
    } else if (op == "exec") {
      // The argument block: program NUL arguments NUL NUL.
      std::string block = std::string(arg(1)) + '\0' + arg(2) + '\0' + '\0';
      RESULTCODES res{};
      char failed[CCHMAXPATH] = {};
      rc = DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT, block.data(), nullptr, &res, arg(1));
      if (rc == NO_ERROR) {
        PID pid = 0;
        const PID child = res.codeTerminate;
        rc = DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &pid, child);
      }
      report("exec " + num(rc) + " " + num(res.codeTerminate) + " " + num(res.codeResult));
      i += 2;
    } else if (op == "print") {
      HFILE hf = 0;
      ULONG action = 0;
      APIRET written = 0, closed = 0;
      const APIRET opened =
          DosOpen("LPT1", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                  OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT | OPEN_FLAGS_SEQUENTIAL |
                      OPEN_FLAGS_FAIL_ON_ERROR,
                  nullptr);
      if (opened == NO_ERROR) {
        ULONG done = 0;
        written = DosWrite(hf, arg(1), static_cast<ULONG>(std::strlen(arg(1))), &done);
        if (written == NO_ERROR) written = DosWrite(hf, "\r\n", 2, &done);
        closed = DosClose(hf);
      }
      rc = opened ? opened : written ? written : closed;
      report("print " + num(opened) + " " + num(written) + " " + num(closed));
      i += 1;
    } else if (op == "exitlist") {
      gExitFile = arg(1);
      rc = DosExitList(EXLST_ADD | 0x0100, WriteExitLine);
      report("exitlist " + num(rc));
      i += 1;
    } else if (op == "env") {
      const char* value = std::getenv(arg(1));
      report("env " + std::string(value ? "0 " : "1 ") + (value ? value : ""));
      i += 1;
    } else if (op == "block") {
      report("block 0");
      for (;;) ::pause();
    } else if (op == "exit") {
      DosExit(EXIT_PROCESS, std::strtoul(arg(1), nullptr, 10));
    } else if (op == "trap") {
      ::signal(SIGSEGV, SIG_DFL);
      ::raise(SIGSEGV);
    } else {
      report("unknown " + op);
      return 2;
    }
  }
  return static_cast<int>(rc);
}
