// standin_probe: makes the calls dubrec makes, and a few it does not, with the stand-in
// preloaded, and prints what each gave; the stand-in's tests compare that with what ppdev
// and the kernel's files would give.
//
// standin_probe sleeps: reads the port as a capture would, waits for PLAY and the first edge,
// then sleeps kSleeps times for kSleepUs between stretches of reads, by each of the C
// library's sleep calls in turn, while another thread sleeps all the time; then reads on
// until the tape stops, and prints how many sleeps the reading thread made.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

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

constexpr int kSleeps = 40;
constexpr long kSleepUs = 200;
constexpr long kNsPerUs = 1000;
constexpr long kNsPerSecond = 1000000000;

// The `n`th sleep of the reading thread, by one of four calls in turn.
void sleep_by_call(int n) {
  timespec ts{0, kSleepUs * kNsPerUs};
  switch (n % 4) {
    case 0:
      clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
      break;
    case 1:
      nanosleep(&ts, nullptr);
      break;
    case 2: {
      timespec until;
      clock_gettime(CLOCK_MONOTONIC, &until);
      until.tv_nsec += ts.tv_nsec;
      if (until.tv_nsec >= kNsPerSecond) {
        until.tv_nsec -= kNsPerSecond;
        ++until.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
      break;
    }
    default:
      std::this_thread::sleep_for(std::chrono::microseconds(kSleepUs));
  }
}

int sleeps_probe() {
  int fd = open("/dev/parport0", O_RDWR);
  if (fd < 0 || ioctl(fd, PPCLAIM) != 0) {
    std::perror("standin_probe: the port");
    return 1;
  }
  auto status = [fd] {
    unsigned char value = 0;
    ioctl(fd, PPRSTATUS, &value);
    return value;
  };
  const unsigned char stopped = status();
  while (status() == stopped) {
  }
  const unsigned char running = status();  // PLAY, and the lead-in
  while (status() == running) {
  }
  std::atomic<bool> done{false};
  std::thread other([&done] {
    for (int n = 0; !done.load(); ++n)
      sleep_by_call(n);
  });
  for (int n = 0; n < kSleeps; ++n) {
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
    while (std::chrono::steady_clock::now() < until)
      status();
    sleep_by_call(n);
  }
  while (status() != stopped) {
  }
  done = true;
  other.join();
  std::printf("sleeps: %d of %ld us\n", kSleeps, kSleepUs);
  return close(fd) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc > 1 && std::string(argv[1]) == "sleeps") return sleeps_probe();
  read_base_addr("/proc/sys/dev/parport/parport0/base-addr");
  say("other port's base-addr",
      outcome(open("/proc/sys/dev/parport/parport3/base-addr", O_RDONLY)));

  int fd = open("/dev/parport0", O_RDWR | O_CLOEXEC);
  say("open", outcome(fd));
  say("cloexec", (fcntl(fd, F_GETFD) & FD_CLOEXEC) ? "set" : "not set");
  say("open again", outcome(open("/dev/parport0", O_RDWR)));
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
  int again = openat(AT_FDCWD, "/dev/parport0", O_RDWR);
  say("openat after the close", outcome(again));
  say("read-only open while open", outcome(open("/dev/parport0", O_RDONLY)));
  close(again);
  say("read-only open", outcome(open("/dev/parport0", O_RDONLY)));
  say("other port", outcome(open("/dev/parport1", O_RDWR)));
  return 0;
}
