// Writes the key-name string table (strings 6000 + index) of the library's
// resource script from KEYTABLE.DEF, the list that also gives the store its
// key codes, so that a key's name and its code cannot drift apart.
#include <cstdio>

namespace {

struct KEYNAME {
  int iIndex;
  const char* pszName;
};

const KEYNAME akn[] = {
#define HOTKEY(i, code, name) {i, name},
#include "KEYTABLE.DEF"
#undef HOTKEY
};

// The name as a string of the resource script: quotes and backslashes escaped.
void PutQuoted(FILE* pf, const char* psz) {
  fputc('"', pf);
  for (; *psz; psz++) {
    unsigned char ch = static_cast<unsigned char>(*psz);
    if (ch == '"' || ch == '\\') {
      fprintf(pf, "\\%c", ch);
    } else if (ch < 0x20 || ch >= 0x7F) {
      fprintf(pf, "\\x%02x", ch);
    } else {
      fputc(ch, pf);
    }
  }
  fputc('"', pf);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: mkkeyrc OUTPUT.RC\n");
    return 2;
  }
  FILE* pf = fopen(argv[1], "w");
  if (!pf) {
    perror(argv[1]);
    return 1;
  }
  fprintf(pf, "// The key names, strings 6000 + key index, built from KEYTABLE.DEF. Do not edit.\nSTRINGTABLE\n{\n");
  for (const KEYNAME& kn : akn) {
    fprintf(pf, "  %d, ", 6000 + kn.iIndex);
    PutQuoted(pf, kn.pszName);
    fputc('\n', pf);
  }
  fprintf(pf, "}\n");
  return fclose(pf) == 0 ? 0 : 1;
}
