/* What the plain C smoke programs share: checks that count failures, and loading
 * the plug-in named on the command line into a test VM, working in a new temporary
 * directory so the plug-in's log file lands there. */
#ifndef VWEBCAM_SMOKE_SESSION_H
#define VWEBCAM_SMOKE_SESSION_H

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "webcam/testing/test_vm.h"

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* The test VM with the plug-in of argv[1] loaded, in a new directory named after
 * `prefix` under TMPDIR, whose path goes to `dir`; NULL (after a message) when any
 * step fails. */
static TestVM *smoke_load_plugin(int argc, char **argv, const char *prefix, char dir[4096]) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <plug-in>\n", argv[0]);
    return NULL;
  }
  char plugin[4096];
  if (!realpath(argv[1], plugin)) {
    perror(argv[1]);
    return NULL;
  }
  const char *tmp = getenv("TMPDIR");
  snprintf(dir, 4096, "%s/%s-XXXXXX", tmp && *tmp ? tmp : "/tmp", prefix);
  if (!mkdtemp(dir) || chdir(dir) != 0) {
    perror("temporary directory");
    return NULL;
  }
  TestVM *vm = testvm_create();
  if (!testvm_load_plugin(vm, plugin)) return NULL;
  return vm;
}

#endif
