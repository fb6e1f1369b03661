/* Loads the built plug-in the way a VM does, in plain C, and walks through a
 * short session: hand over the table, start, create a channel, read nothing from
 * it, destroy it, shut down; then looks for the module's lines in its log file.
 * Usage: vwebcam_plugin_smoke <path of VWebcamPlugin.so>. Exit status 0 on success.
 */
#define _DEFAULT_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "webcam/testing/smoke_session.h"

/* Answers the whole file as NUL-terminated text that the caller frees, or NULL when it can't be
   opened. The terminator goes after the bytes fread really delivered, so a short read still leaves
   a proper string for strstr. */
static char *readFile(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *text = malloc((size_t)n + 1);
  size_t got = fread(text, 1, (size_t)n, f);
  text[got] = '\0';
  fclose(f);
  return text;
}

int main(int argc, char **argv) {
  char dir[4096];
  TestVM *vm = smoke_load_plugin(argc, argv, "vwebcam-smoke", dir);
  if (!vm) return 2;
  check(testvm_set_interpreter(vm) == 1, "setInterpreter answers 1 for 1.11");
  const char *(*moduleName)(void) = (const char *(*)(void))testvm_symbol(vm, "getModuleName");
  check(moduleName && strncmp(moduleName(), "VWebcamPlugin ", 14) == 0, "module name");
  check(testvm_call(vm, "initialiseModule") == 1, "initialiseModule answers 1");

  sqInt receiver = testvm_nil(vm);
  sqInt handle = testvm_new_object(vm, "ByteArray", sizeof(void *));
  /* The receiver goes below the arguments, as a VM pushes them. Receiver, handle and semaphore
     index make a depth of 3, and the primitive must leave just its answer, hence the depth of 1
     checked next. */
  testvm_push(vm, receiver);
  testvm_push(vm, handle);
  testvm_push(vm, testvm_integer(vm, 3));
  testvm_call(vm, "primitiveCreateFeedbackChannel");
  check(!testvm_failed(vm) && testvm_stack_depth(vm) == 1, "create channel: one answer");
  sqInt answer = testvm_stack_value(vm, 0);
  check(testvm_is_integer(answer) && testvm_integer_value(answer) == 0, "create channel answers 0");
  /* Emptied between calls, because the depth checks count from an empty stack. */
  testvm_clear_stack(vm);

  testvm_push(vm, receiver);
  testvm_push(vm, handle);
  testvm_call(vm, "primitiveFeedbackChannelReadEvent");
  check(!testvm_failed(vm) && testvm_stack_depth(vm) == 1 && testvm_stack_value(vm, 0) == testvm_nil(vm),
        "empty channel reads nil");
  testvm_clear_stack(vm);

  testvm_push(vm, receiver);
  testvm_push(vm, handle);
  testvm_call(vm, "primitiveDestroyFeedbackChannel");
  check(!testvm_failed(vm) && testvm_stack_depth(vm) == 1 && testvm_stack_value(vm, 0) == receiver,
        "destroy channel leaves the receiver");
  testvm_clear_stack(vm);

  check(testvm_call(vm, "shutdownModule") == 1, "shutdownModule answers 1");
  /* Index 3 is the one given to the channel at creation. No camera ran, so nothing may have
     signalled it. */
  check(testvm_semaphore_signals(vm, 3) == 0, "no signals");
  check(testvm_protocol_errors(vm) == 0, "no protocol errors");

  /* Read only after shutdownModule, since several of the expected lines tell of the shutdown. */
  char *log = readFile("VWebcamPlugin.log");
  check(log != NULL, "VWebcamPlugin.log exists");
  if (log) {
    /* Each text is searched for on its own, so their order in the log is not checked. A leading
       newline ties a text to the start of a line. */
    static const char *const lines[] = {
        "\nError output changed to: VWebcamPlugin.log",
        " :  Successfully initialized VWebcamPlugin",
        " :  vCreateFeedbackChannel(): created channel with semaphore index: 3",
        " :  Shutting down VWebcamPlugin",
        " :      - destroyed cameras",
        " :      - released feedback channels",
        "\nChanging error output from: VWebcamPlugin.log  to: cerr",
    };
    for (size_t i = 0; i < sizeof lines / sizeof lines[0]; ++i) check(strstr(log, lines[i]) != NULL, lines[i]);
    free(log);
  }
  /* rmdir removes only an empty directory, so the log has to go first. */
  unlink("VWebcamPlugin.log");
  if (chdir("/") == 0) rmdir(dir);
  testvm_destroy(vm);
  if (failures == 0) printf("plug-in smoke test passed\n");
  return failures == 0 ? 0 : 1;
}
