// INSTOBJS.EXE TARGETDIR [stop]: puts the product's objects on the desktop for
// the target directory, as the installer's worker does at the end of an
// installation, and ends with the status CreateDesktopObjects returned
// (with "stop", the stop request is already set). The status goes to
// standard output too.
#include <cstdio>
#include <cstring>

#include "INSTALL.H"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: INSTOBJS.EXE TARGETDIR [stop]\n");
    return 2;
  }
  gInstall.hab = WinInitialize(0);
  gInstall.hmq = WinCreateMsgQueue(gInstall.hab, 0);
  DosQuerySysInfo(QSV_MAX_PATH_LENGTH, QSV_MAX_PATH_LENGTH, &gInstall.maxPath, sizeof gInstall.maxPath);
  if (argc > 2 && std::strcmp(argv[2], "stop") == 0) gInstall.fStop = 1;
  USHORT usStatus = CreateDesktopObjects(IDS_OBJECTS_FIRST, IDS_OBJECTS_END, gInstall.maxPath, argv[1]);
  std::printf("%u\n", usStatus);
  WinDestroyMsgQueue(gInstall.hmq);
  WinTerminate(gInstall.hab);
  return usStatus == 0 ? 0 : 1;
}
