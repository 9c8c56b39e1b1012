// A program that writes the bindings with wpro over and over, each time with
// every record stamped with the same new generation, until it is killed.
// After each wpro it writes one byte to standard output, so that the kill
// tests know it is writing; they end it at random moments and look for a
// profile whose records come from two generations.
//
//   wpro_writer FIRST-GENERATION
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "HOTSTORE.H"
#include "ZORVHOOK.H"

int main(int argc, char** argv) {
  ULONG ulGeneration = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1;
  HotKeyStore* pStore = HotStore();
  for (;; ulGeneration++) {
    USHORT usStamp = static_cast<USHORT>(ulGeneration);
    CHAR szStamp[32];
    std::snprintf(szStamp, sizeof szStamp, "G%lu", static_cast<unsigned long>(ulGeneration));
    StoreSetUShort(&pStore->defs[0], usStamp);
    StoreSetTitle(pStore->sessname[0], szStamp);
    StoreSetUShort(&pStore->sessflag[0], usStamp);
    StoreSetUShort(&pStore->exacflag[0], usStamp);
    StoreSetTitle(pStore->togname[0], szStamp);
    StoreSetULong(&pStore->skipflag, ulGeneration);
    wpro();
    if (::write(STDOUT_FILENO, "+", 1) != 1) return 1;
  }
}
