# gdb script of squeak_vm_test.sh: in a Squeak VM started on an image (no display,
# no sound), calls the VM's own module loader for a primitive of VWebcamPlugin, as
# the VM does when an image calls it, and reports what happens, one line each
# beginning with "squeak-vm-test: ":
#   the VM runs                  the VM started its image
#   the VM calls getModuleName   (printed by gdb as the VM calls it)
#   loaded PATH                  the file the loader opened
#   table version M.N            what the VM's table says of itself
#   setInterpreter answers N     the module's answer to that table
#   ioLoadFunctionFrom answered N  the loader's answer (0: the primitive fails)
#   the VM still runs            the VM went on running its image
import gdb


def run(command):
    return gdb.execute(command, to_string=True)


def say(text):
    print("squeak-vm-test: " + text, flush=True)


for signal in ("SIGALRM", "SIGIO", "SIGPIPE", "SIGVTALRM", "SIGUSR1", "SIGUSR2"):
    run("handle %s nostop noprint pass" % signal)
run("set breakpoint pending on")

# The VM polls for events while it runs its image: stop there once.
run("break ioProcessEvents")
run("run")
run("delete")
say("the VM runs")

run('dprintf getModuleName,"squeak-vm-test: the VM calls getModuleName\\n"')
run('dprintf initialiseModule,"squeak-vm-test: the VM calls initialiseModule\\n"')
gdb.Breakpoint("setInterpreter")
try:
    # Stops at setInterpreter, inside the call (gdb then abandons the expression).
    gdb.execute('print (long) ioLoadFunctionFrom("primitiveGetNumCamDevices", "VWebcamPlugin")')
except gdb.error:
    pass
if gdb.selected_frame().name() != "setInterpreter":
    say("the VM did not call setInterpreter")
else:
    for line in run("info sharedlibrary VWebcam").splitlines():
        if "VWebcam" in line:
            say("loaded " + line.split()[-1])
    try:
        table = "(void **) %d" % int(gdb.parse_and_eval("(long) anInterpreter"))
    except gdb.error:  # a module without debug information: the first argument
        table = "(void **) $rdi"
    major = int(gdb.parse_and_eval("((long (*)(void)) (%s)[1])()" % table))
    minor = int(gdb.parse_and_eval("((long (*)(void)) (%s)[0])()" % table))
    say("table version %d.%d" % (major, minor))
    run("delete")
    # The module's answer to the same table, asked once more beside the VM's call.
    answer = int(gdb.parse_and_eval("((long (*)(void *)) setInterpreter)(%s)" % table))
    say("setInterpreter answers %d" % answer)
    run("continue")  # the VM's call goes on and ends where gdb made it
    say("ioLoadFunctionFrom answered %d" % int(gdb.parse_and_eval("(long) $rax")))

run("break ioProcessEvents")
run("continue")
say("the VM still runs")
run("kill")
