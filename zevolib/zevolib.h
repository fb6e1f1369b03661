#ifndef ZEVOLIB_ZEVOLIB_H
#define ZEVOLIB_ZEVOLIB_H
/* Client-control functions and profile files of the ZEVO desktop companion.
 *
 * libZEVOLib.so exports exactly the functions declared here without
 * ZEVOLIB_LAUNCHER_COPY. The launcher links its own copy (CMake target
 * zevolib_launcher), which defines ZEVOLIB_LAUNCHER_COPY for its users: it adds
 * zevolib_hideApp and zevolib_showApp, and its zevolib_launch_launcher_app takes
 * an argument list.
 *
 * Conventions:
 *  - strings are zero-terminated UTF-8 byte strings;
 *  - an argument list is a NULL-terminated array of strings, or NULL for none; it
 *    is handed to the new process unchanged (no shell is involved);
 *  - a returned path is allocated with malloc and released by the caller with
 *    free; NULL means "none";
 *  - a boolean result is 1 for true and 0 for false.
 * Call the client-control functions from the application's main thread.
 */

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Client control ---------------------------------------------------- */

#ifdef ZEVOLIB_LAUNCHER_COPY
/* Hide / bring to the front the calling application, through the hooks its
 * front end registered (zevolib/app_hooks.h). */
void zevolib_hideApp(void);
void zevolib_showApp(void);
#endif

/* Library: brings the calling application's windows to the front (X11 window
 * manager request), then updates its windows. Launcher: only updates its
 * windows (front-end hook). */
void zevolib_activateApp(void);

/* If an application with the identifier runs, asks the window manager to
 * activate it and returns whether that request could be made; otherwise
 * launches the application registered under the identifier (no arguments). */
int zevolib_launch_app(const char *bundleIdentifier);

/* Launches Contents/MacOS/<CFBundleExecutable> of the bundle at appPath,
 * detached, with the arguments unchanged. 1 when the process was started. */
int zevolib_launch_app_at_path(const char *appPath, const char *const *arguments);

/* Enables the launcher's login item, waits 1 second, then launches the launcher
 * at zevolib_zevo_launcher_path(). */
#ifdef ZEVOLIB_LAUNCHER_COPY
int zevolib_launch_launcher_app(const char *const *arguments);
#else
int zevolib_launch_launcher_app(void);
#endif

/* Asks the window manager to drop the minimise and zoom buttons of the calling
 * application's main window (the close button stays). */
void zevolib_hide_window_buttons(void);

/* The client bundle's path: five levels above the calling bundle + "ZEVO.app",
 * if that exists; else a running client's bundle; else the registry's. */
char *zevolib_zevo_app_path(void);

/* candidatePath if it exists; else the bundle of the running application with
 * the identifier; else the registry's (ZEVO_APP_DIRS) path for it. */
char *zeolib_exe_path(const char *candidatePath, const char *bundleIdentifier);

/* The launcher bundle's path, from the calling bundle's
 * Contents/Library/LoginItems/ZEVOLauncher.app, else by identifier. */
char *zevolib_zevo_launcher_path(void);

/* 1 when at least one client process runs: a process of the calling user whose
 * program is the client bundle's main executable (or, for a script, that runs
 * the script with the interpreter its "#!" line names). Programs that only have
 * a file of the bundle open (viewers, editors) do not count. */
int zevolib_zevo_running(void);

/* Kills (SIGKILL) the last listed (highest pid) client process, after checking
 * that the pid still is the client; 1 when the signal was accepted or when no
 * client runs. */
int zevolib_quit_zevo_app(void);

/* Launches the client at zevolib_zevo_app_path() with the arguments; if that
 * fails, launches it by identifier without them. */
int zevolib_launch_zevo_app(const char *const *arguments);

/* ---- Profile files ----------------------------------------------------- */

/* Longest line the profile functions look at, without its line feed. */
#define ZEVOLIB_PROFILE_LINE_MAX 79

/* Reads the next line of the file into buffer (which must hold at least
 * ZEVOLIB_PROFILE_LINE_MAX + 1 bytes) without its line feed, zero-terminated,
 * and returns 1; 0 at the end of the file. A line longer than
 * ZEVOLIB_PROFILE_LINE_MAX bytes is cut to that length (the rest of it is
 * skipped). A last line without a line feed is still a line. */
int read_line(FILE *file, char *buffer);

/* The value of key in section of the profile file at path, or defaultValue,
 * cut to size - 1 bytes and zero-terminated in buffer; returns its length.
 * Returns 0 without touching buffer when the file cannot be opened. */
int GetPrivateProfileString(const char *section, const char *key, const char *defaultValue,
                            char *buffer, int size, const char *path);

/* Sets key to value in section of the profile file at path, creating the key,
 * the section or the file as needed. 1 when the file has been written; 0
 * otherwise, with errno telling why. */
int WritePrivateProfileString(const char *section, const char *key, const char *value,
                              const char *path);

#ifdef __cplusplus
}
#endif

#endif /* ZEVOLIB_ZEVOLIB_H */
