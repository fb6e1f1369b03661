/* A client of libZEVOLib written in C, as the client application uses it.
 * Copied into a test bundle's Contents/MacOS by library_test.cpp.
 *   probe paths            prints the launcher's and the client's paths
 *   probe launch-launcher  enables the login item and starts the launcher
 *   probe profile <file>   writes and reads back one setting */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zevolib/zevolib.h"

static void printPath(const char *label, char *path) {
  printf("%s=%s\n", label, path ? path : "(none)");
  free(path);
}

int main(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "paths") == 0) {
    printPath("launcher", zevolib_zevo_launcher_path());
    printPath("client", zevolib_zevo_app_path());
    printf("running=%d\n", zevolib_zevo_running());
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "launch-launcher") == 0) {
    printf("launched=%d\n", zevolib_launch_launcher_app());
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "profile") == 0) {
    char value[ZEVOLIB_PROFILE_LINE_MAX + 1];
    int written = WritePrivateProfileString("Launch", "server", "a.example", argv[2]);
    int n = GetPrivateProfileString("Launch", "server", "none", value, sizeof value, argv[2]);
    printf("written=%d value=%s length=%d\n", written, value, n);
    return 0;
  }
  return 2;
}
