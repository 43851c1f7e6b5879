// standin_probe: makes the calls dubrec makes, and a few it does not, with the stand-in
// preloaded, and prints what each gave; the stand-in's tests compare that with what ppdev
// and the kernel's files would give.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// On failure this reads errno, so it has to run straight after the call it judges, before anything
// else can change errno. Any result of zero or more is "ok": a descriptor of 3 and an ioctl's 0
// print alike.
std::string outcome(int result) {
  if (result >= 0) return "ok";
  return errno == EBUSY    ? "EBUSY"
         : errno == EINVAL ? "EINVAL"
         : errno == ENOTTY ? "ENOTTY"
         : errno == EACCES ? "EACCES"
         : errno == ENOENT ? "ENOENT"
                           : std::string(std::strerror(errno));
}

void say(const std::string& what, const std::string& result) {
  std::printf("%s: %s\n", what.c_str(), result.c_str());
}

// Tabs and newlines become two visible characters, so a file's text stays on its one output line:
// 888, tab, 378, newline prints as 888\t378\n.
std::string escaped(std::string text) {
  std::string out;
  for (char c : text)
    out += c == '\t' ? std::string("\\t") : c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

void read_base_addr(const char* path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The iterators read the buffer directly and leave the stream's state alone, so this still tells
  // whether the open worked, even after reading to the end.
  say("ifstream base-addr", in ? escaped(text) : "cannot open");
  int fd = open(path, O_RDONLY);
  char buf[64] = {};
  // One byte of the zeroed buffer is held back, so what was read is always a terminated string.
  ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf - 1) : -1;
  say("open+read base-addr", fd < 0 ? outcome(fd) : n < 0 ? outcome(-1) : escaped(buf));
  if (fd >= 0) close(fd);
  say("open base-addr for writing", outcome(open(path, O_WRONLY)));
}

// Gives a register as two hex digits, such as 04, or the error's name when the ioctl fails; the
// value is used only after a return of 0.
std::string reg(int fd, unsigned long request) {
  unsigned char value = 0;
  int r = ioctl(fd, request, &value);
  if (r != 0) return outcome(r);
  char s[8];
  std::snprintf(s, sizeof s, "%02X", value);
  return s;
}

}  // namespace

int main() {
  // Line buffering holds for a pipe too, so the lines already printed survive if a later call
  // kills the process.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  read_base_addr("/proc/sys/dev/parport/parport0/base-addr");
  say("other port's base-addr",
      outcome(open("/proc/sys/dev/parport/parport3/base-addr", O_RDONLY)));

  int fd = open("/dev/parport0", O_RDWR | O_CLOEXEC);
  say("open", outcome(fd));
  say("cloexec", (fcntl(fd, F_GETFD) & FD_CLOEXEC) ? "set" : "not set");
  say("open again", outcome(open("/dev/parport0", O_RDWR)));
  // The same register is read before the claim, under it and after the release, to show how access
  // depends on the claim.
  say("status before the claim", reg(fd, PPRSTATUS));
  say("PPEXCL", outcome(ioctl(fd, PPEXCL)));
  say("PPCLAIM", outcome(ioctl(fd, PPCLAIM)));
  say("PPCLAIM again", outcome(ioctl(fd, PPCLAIM)));
  say("PPEXCL after the claim", outcome(ioctl(fd, PPEXCL)));
  say("status", reg(fd, PPRSTATUS));
  unsigned char control = 0x04;
  say("PPWCONTROL 04", outcome(ioctl(fd, PPWCONTROL, &control)));
  say("control", reg(fd, PPRCONTROL));
  int mode = 0;
  say("PPGETMODE", outcome(ioctl(fd, PPGETMODE, &mode)));
  say("data", reg(fd, PPRDATA));
  say("PPRELEASE", outcome(ioctl(fd, PPRELEASE)));
  say("status after the release", reg(fd, PPRSTATUS));
  say("close", outcome(close(fd)));
  // openat is a separate libc entry point, which a preloaded library has to catch apart from open.
  int again = openat(AT_FDCWD, "/dev/parport0", O_RDWR);
  say("openat after the close", outcome(again));
  say("read-only open while open", outcome(open("/dev/parport0", O_RDONLY)));
  // Closed first, so that the next read-only open is tried without this descriptor, unlike the one
  // before.
  close(again);
  say("read-only open", outcome(open("/dev/parport0", O_RDONLY)));
  say("other port", outcome(open("/dev/parport1", O_RDWR)));
  return 0;
}
